// tvldebug --dap: the protocol moves to descriptors of its own (standard input becomes
// /dev/null and standard output standard error, so nothing else can reach the channel), the
// session is set up, and launch starts the script on the same start-up as the terminal's.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/dap/dap.h"
#include "debugger/engine/engine.h"
#include "debugger/engine/front_end.h"
#include "platform/dos.h"

namespace {

// `program` relative to the current directory when it lies below it: scripts are found by
// names of at most 80 characters.
std::string relative_to_cwd(const std::string& program) {
    char cwd[4096];
    if (program.empty() || program[0] != '/' || !getcwd(cwd, sizeof cwd)) return program;
    std::string base = std::string(cwd) + "/";
    if (program.compare(0, base.size(), base) == 0) return program.substr(base.size());
    return program;
}

}  // namespace

void dap_launch(const Json& request, const Json& args) {
    dap.past.launch_args = args;
    dap.launch_request = request;
    dap_start_launch(args);
}

void dap_start_launch(const Json& args) {
    std::string program = arg_string(args, "program", "", true);
    std::vector<std::string> params;
    if (const Json* given = arg_array(args, "args"))
        for (const Json& a : *given) {
            if (!a.is_string()) throw DapError{"argument 'args' must be an array of strings"};
            params.push_back(a.get<std::string>());
        }
    std::string cwd = arg_string(args, "cwd", "");
    std::string socket = arg_string(args, "socket", "");
    dap.stop_on_entry = arg_bool(args, "stopOnEntry", false);
    dap.trace = arg_bool(args, "trace", false);
    dap.no_debug = arg_bool(args, "noDebug", false);
    std::string encoding = arg_string(args, "encoding", "utf-8");
    if (!dap_encoding_named(encoding, &dap.encoding))
        throw DapError{"'encoding' " + encoding + " is none of utf-8 and cp437"};
    if (program.empty()) throw DapError{"'program' names no script"};
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        throw DapError{"Cannot change to the directory " + cwd + ": " + strerror(errno)};
    if (!dos_getcwd(start_directory, sizeof start_directory)) start_directory[0] = '\0';
    start_drive = dos_get_drive();
    if (!socket.empty()) setenv("TALVANE_SOCKET", socket.c_str(), 1);
    std::string recording = arg_string(args, "recording", "");
    if (!recording.empty()) dap_recording_begin(recording, &params, arg_array(args, "args") == nullptr);

    dap.launch.words = {saved_argv[0], relative_to_cwd(program)};
    dap.launch.words.insert(dap.launch.words.end(), params.begin(), params.end());
    dap.launch.argv.clear();
    for (std::string& w : dap.launch.words) dap.launch.argv.push_back(w.data());
    dap.launch.argv.push_back(nullptr);
    saved_argc = static_cast<int>(dap.launch.words.size());
    saved_argv = dap.launch.argv.data();
    script_argument = 1;
    // V0 is the parameters as one text; the script's name is no option word, whatever it is.
    std::string tail = "SCRIPT";
    for (const std::string& p : params) tail += " " + p;
    snprintf(command_tail, sizeof command_tail, "%s", tail.c_str());

    quiet_runs(true);   // there is no screen to keep up to date during a run
    failed_lines_stop_runs(dap.past.failed_lines);
    run_session();
}

[[noreturn]] void dap_main(int, char**) {
    signal(SIGPIPE, SIG_IGN);
    dap_reset_state();   // a session before this one in the process may have left its channel open
    if (!dap_channel_open()) {
        fputs("tvldebug --dap: cannot set up the channel\n", stderr);
        end_program(2);
    }
    front_end = &FRONT_END_DAP;
    dap_run_sessions();   // launch starts the script and never comes back
}
