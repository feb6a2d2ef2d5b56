// Test support: run a program and capture what it prints, and a private emulator.
#pragma once
#include <string>
#include <vector>

struct ProcResult {
    int status;           // exit status, or 128 + signal
    std::string out;      // standard output
    std::string err;      // standard error
};

// Path of a built program (build/bin/<name>).
std::string bin_path(const std::string& name);
// A fresh private directory under the system's temporary directory.
std::string make_temp_dir();

// Runs `argv` (argv[0] is the path) with `env` added to (or overriding) the environment,
// standard input from `input`, in `cwd` when not empty; kills it after `timeout_ms`.
ProcResult run_program(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {},
                       const std::string& input = "", int timeout_ms = 20000,
                       const std::string& cwd = "", const std::string& argv0 = "");

// A talvane started in the foreground on a private socket, stopped at destruction.
struct Emulator {
    std::string dir;       // private directory
    std::string socket;    // its socket path
    std::string journal;   // its journal file
    int pid = -1;
    long file_size_limit = 0;  // > 0: the emulator's RLIMIT_FSIZE (SIGXFSZ ignored)
    std::string journal_at;    // set before start: the journal goes there, not into dir
    std::string socket_at;     // set before start: the socket (else one in dir)
    std::string state_home;    // set before start: its XDG_STATE_HOME (the queue's file)

    // Starts `talvane --foreground --socket S --journal J <args>` (args usually holds /W);
    // waits until the socket accepts connections (or, without /W, until it has started).
    bool start(const std::vector<std::string>& args = {"/W"});
    void stop();
    ~Emulator() { stop(); }
    // Environment that points a client at this emulator.
    std::vector<std::string> env() const { return {"TALVANE_SOCKET=" + socket}; }
    std::string read_journal() const;
};

// True when a Unix socket at `path` accepts a connection (closed again at once).
bool socket_accepts(const std::string& path);

// A TCP socket bound to 127.0.0.1 on a free port (listening when `listening`); the port goes
// to `*port`. -1 on failure.
int loopback_socket(bool listening, int* port);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
