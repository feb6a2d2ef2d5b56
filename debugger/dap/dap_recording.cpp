// A launch against a recording, and the session started again: `"recording": "NAME.rec"`
// gives the session an emulator of its own on a private socket, replaying the recording at
// full speed (as the test runner runs each test); restart, and a re-run from the start for a
// step back, unwind the session to its start -- the emulator's settings given back, the
// replay begun anew -- and launch the same configuration again.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "debugger/dap/dap.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "platform/dos.h"
#include "platform/intcall.h"

namespace {

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The engine, the emulator link and the drives as a fresh process has them; the program's
// own folder and command line kept, the DAP row current again.
void fresh_engine() {
    std::string program_folder = program_directory;
    engine_reset_state();
    api_reset_state();
    int21_disconnect();
    dos_reset_drives();
    front_end = &FRONT_END_DAP;
    snprintf(program_directory, sizeof program_directory, "%s", program_folder.c_str());
    saved_argc = static_cast<int>(dap.launch.words.size());
    saved_argv = dap.launch.argv.data();
}

// What a run keeps from the last one: the channel, the editor's configuration and
// breakpoints (their hits counted anew), the launch's configuration.
void fresh_session() {
    dap.phase = PHASE_STOPPED;
    dap.action = {};
    dap.last_operation = OP_NONE;
    dap.pause = false;
    dap.stop_reason.clear();
    dap.stop_text.clear();
    dap.stop_ids = Json::array();
    dap.last_error.clear();
    dap.line_level = -1;
    dap.exception_level = -1;
    dap.error_in_action = dap.error_in_step = false;
    dap.failed = false;
    dap.host_read = -1;
    dap.started = false;
    dap.held.window_paths.clear();
    for (EditorBreakpoint& b : dap.held.editor_breakpoints) b.hits = 0;
    for (DapLabelBreakpoint& b : dap.past.labels) b.hits = 0;
    for (DapDataBreakpoint& b : dap.past.data) b.hits = 0;
    dap_history_restart();
}

// The session starts again from its first line (a re-run goes on to its step).
[[noreturn]] void relaunch() {
    dap.past.restarting = false;
    dap_recording_end();
    fresh_engine();
    fresh_session();
    try {
        dap_start_launch(dap.past.launch_args);
    } catch (const DapError& e) {
        if (!dap.past.back_request.is_null()) dap_rerun_ended(e.text);
        exit_debugger(e.text.c_str());
    }
}

}  // namespace

void dap_recording_begin(const std::string& recording, std::vector<std::string>* params, bool take_params) {
    std::string path = absolute(recording);
    RecordingHeader header;
    std::string error;
    if (!read_recording_header(path, recording, header, error)) throw DapError{"Cannot replay " + error};
    std::vector<std::string>& words = header.params;
    char cwd[PATH_MAX];
    if (!replay_emulator_start(dap.past.emulator, path, getcwd(cwd, sizeof cwd) ? cwd : "", &error))
        throw DapError{"Cannot replay " + recording + ": " + error};
    const char* before = getenv("TALVANE_SOCKET");
    dap.past.socket_was_set = before != nullptr;
    dap.past.socket_before = before ? before : "";
    setenv("TALVANE_SOCKET", dap.past.emulator.socket.c_str(), 1);
    dap.past.recording = path;
    // A restart into a recording: the editor learns that it can go back now (a launch's
    // answer comes with the announcement, once the script is open).
    if (dap.launch_request.is_null() && dap.past.target < 0)
        dap_event("capabilities", {{"capabilities", {{"supportsStepBack", true}}}});
    if (take_params) *params = words;
}

void dap_recording_end() {
    if (dap.past.recording.empty()) return;
    replay_emulator_stop(dap.past.emulator);
    dap.past.recording.clear();
    if (dap.past.socket_was_set) setenv("TALVANE_SOCKET", dap.past.socket_before.c_str(), 1);
    else unsetenv("TALVANE_SOCKET");
}

// restart: the arguments as the protocol has them ({"arguments": configuration}), or the
// configuration itself (nvim-dap sends it so), else the launch's own.
void dap_restart(const Json& request, const Json& args) {
    const Json* config = nullptr;
    if (args.contains("arguments") && args["arguments"].is_object()) config = &args["arguments"];
    else if (args.contains("program")) config = &args;
    if (config) {
        if (!(*config).contains("program") || !(*config)["program"].is_string())
            throw DapError{"argument 'program' is missing"};
        dap.past.launch_args = *config;
    }
    dap_respond(request);
    dap.past.wanted = -1;
    dap.past.restarting = true;
    dap.action = {OP_STOP};
}

void dap_run_sessions() {
    for (;;) {
        try {
            if (dap.past.restarting) relaunch();
            for (;;) dap_serve(false);
        } catch (const ProgramEnd&) {
            if (!dap.past.restarting) throw;
        }
    }
}
