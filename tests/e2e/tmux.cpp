// Drives a private tmux server for the terminal tests.
#include "tests/e2e/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/proc.h"

// Each helper here runs the tmux program as a separate process, addressing one server by its `-L`
// name and one window by `target`, so panes of different tests do not meet. Starting a pane makes
// a scratch directory and a server, and the shell line in the pane later leaves the command's
// status in that directory. Input goes in through send-keys or a paste buffer; output is read back
// by polling the captured screen or the files. `stop` ends the server and removes the directory,
// after which the pane has to be started again.
static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so it closes them, adds an
        // escaped quote and reopens them: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

static std::string run_capture(const std::vector<std::string>& argv) {
    ProcResult r = run_program(argv, {}, "", 10000);
    return r.out;
}

// The pane's shell line: the environment, the marker, the command, its status into the
// scratch directory, then a wait that keeps the pane's screen.
static std::string pane_script(const std::string& command, const std::vector<std::string>& env,
                               const std::string& term, const std::string& marker,
                               const std::string& dir) {
    std::string exports;
    for (const auto& e : env) exports += "export " + quote(e) + "; ";
    // `command` goes in unquoted because it is shell text and may be a whole list; `$?` is then
    // the status of its last part. A command that exits this shell itself leaves no status file,
    // and `wait_exit` runs into its timeout.
    return exports + "export TERM=" + quote(term) + " LANG=C.UTF-8 LC_ALL=C.UTF-8; " +
           "printf '%s\\n' " + quote(marker) + "; " + command + "; echo \"EXIT=$?\" > " +
           quote(dir + "/status") + "; sleep 3600";
}

// A new private server and scratch directory for the pane; `script(dir)` is the first
// window's shell line.
template <typename Script>
static bool new_session(TmuxPane& p, Script script) {
    p.dir = make_temp_dir();
    // The pid separates test processes running at once, rand() the panes within one process.
    p.server = "tvltest-" + std::to_string(getpid()) + "-" + std::to_string(rand());
    p.target = "t";
    // No user configuration is read, so windows count from 0, and the empty TMUX lets the tests
    // run from inside a tmux session.
    ProcResult r = run_program({"/usr/bin/tmux", "-L", p.server, "-f", "/dev/null", "new-session",
                                "-d", "-x", std::to_string(p.cols), "-y", std::to_string(p.rows),
                                "-s", "t", "sh", "-c", script(p.dir)},
                               {"TMUX="}, "", 10000);
    return r.status == 0;
}

bool TmuxPane::start(const std::string& command, const std::vector<std::string>& env,
                     int width, int height, const std::string& marker) {
    cols = width;
    rows = height;
    return new_session(*this, [&](const std::string& d) { return pane_script(command, env, term, marker, d); });
}

bool TmuxPane::start_in_background(const std::string& command, const std::vector<std::string>& env,
                                   int width, int height, const std::string& marker) {
    cols = width;
    rows = height;
    // A sleeping first window stays the current one, since tmux raises the bell flag only for
    // windows that are not current.
    if (!new_session(*this, [](const std::string&) { return std::string("sleep 3600"); })) return false;
    // The command waits until its output is piped into raw_output's file.
    std::string go = dir + "/go";
    std::string script = "until [ -e " + quote(go) + " ]; do sleep 0.02; done; " +
                         pane_script(command, env, term, marker, dir);
    ProcResult r = run_program({"/usr/bin/tmux", "-L", server, "new-window", "-d", "-t", "t:1",
                                "sh", "-c", script},
                               {"TMUX="}, "", 10000);
    if (r.status != 0) return false;
    // From here on keys, captures and the pipe go to the second window, not to the sleeping one.
    target = "t:1";
    run_program({"/usr/bin/tmux", "-L", server, "pipe-pane", "-o", "-t", target,
                 "cat >> " + quote(dir + "/raw")},
                {}, "", 10000);
    // Created only after the pipe is set up, so that raw_output misses nothing from the start of
    // the command.
    write_file(go, "");
    return true;
}

bool TmuxPane::bell_flag() const {
    return run_capture({"/usr/bin/tmux", "-L", server, "display-message", "-p", "-t", target,
                        "#{window_bell_flag}"}) == "1\n";
}

std::string TmuxPane::raw_output() const { return read_file(dir + "/raw"); }

void TmuxPane::keys(const std::vector<std::string>& tmux_keys) {
    std::vector<std::string> argv = {"/usr/bin/tmux", "-L", server, "send-keys", "-t", target};
    argv.insert(argv.end(), tmux_keys.begin(), tmux_keys.end());
    run_program(argv, {}, "", 10000);
}

void TmuxPane::text(const std::string& literal) {
    // With `-l` the word Enter is typed as five letters, where `keys` would press the key.
    run_program({"/usr/bin/tmux", "-L", server, "send-keys", "-t", target, "-l", literal}, {}, "",
                10000);
}

void TmuxPane::paste(const std::string& literal) {
    run_program({"/usr/bin/tmux", "-L", server, "set-buffer", "-b", "paste", "--", literal}, {},
                "", 10000);
    // `-p` adds the bracketed-paste codes if the program asked for them, and `-d` drops the buffer
    // afterwards.
    run_program({"/usr/bin/tmux", "-L", server, "paste-buffer", "-p", "-d", "-b", "paste", "-t", target},
                {}, "", 10000);
}

std::string TmuxPane::screen(bool escapes) const {
    std::vector<std::string> argv = {"/usr/bin/tmux", "-L", server, "capture-pane", "-p", "-t", target};
    if (escapes) argv.push_back("-e");
    return run_capture(argv);
}

std::vector<std::string> TmuxPane::lines(bool escapes) const {
    std::vector<std::string> out;
    std::string s = screen(escapes), cur;
    for (char c : s) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Empty rows are kept, and a last row without a newline still counts: "a\n\nb" gives "a", ""
    // and "b".
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool TmuxPane::wait_for(const std::string& needle, int timeout_ms) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // Text left over from an earlier step matches at once, so a caller needs a needle that
        // only the new state shows.
        if (screen().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int TmuxPane::wait_exit(int timeout_ms) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        std::string s = read_file(dir + "/status");
        // The shell creates the file before echo fills it, so an empty read means try again;
        // "EXIT=139" gives 139.
        if (s.rfind("EXIT=", 0) == 0) return atoi(s.c_str() + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

int TmuxPane::pane_pid() const {
    std::string out = run_capture({"/usr/bin/tmux", "-L", server, "display-message", "-p", "-t",
                                   target, "#{pane_pid}"});
    return atoi(out.c_str());
}

void TmuxPane::stop() {
    if (!server.empty()) {
        // The server goes first, as its pane may still write into the directory; the cleared names
        // make a second call do nothing.
        run_program({"/usr/bin/tmux", "-L", server, "kill-server"}, {}, "", 10000);
        server.clear();
    }
    if (!dir.empty()) {
        std::string cmd = "rm -rf " + quote(dir);
        int r = system(cmd.c_str());
        (void)r;
        dir.clear();
    }
}
