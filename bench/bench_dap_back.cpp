// bench_dap_back: a step back over DAP on a run of 10,000 executed lines against a recording
// (stepBack until its stopped event: the session unwinds, a fresh emulator replays the
// recording and the script runs again from its start to the line before), against its
// floor: a fresh replaying emulator of the same kind started by this process and the
// emulator requests of the same lines made directly, one after the other. Interleaved
// rounds; min / median / max of each and of their ratio.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "bench/bench_frames.h"
#include "bench/bench_util.h"
#include "debugger/testrun/testrun.h"
#include "platform/intcall.h"

using Json = nlohmann::json;

namespace {

constexpr int SCRIPT_LINES = 10000;

struct Adapter : BenchPeer {
    int seq = 1;
};

void send(Adapter& a, const char* command, Json args) {
    bench_peer_send(a, Json{{"seq", a.seq++}, {"type", "request"}, {"command", command}, {"arguments", args}}.dump());
}

bool await_messages(Adapter& a, const char* command, const char* event) { return bench_dap_await(a, command, event); }

// The least a run from the start to the line before can cost: a fresh emulator replaying
// the recording, and each line's requests (the flag word around its LET).
bool floor_rerun(const std::string& recording, const std::string& dir) {
    ReplayEmulator e;
    std::string error;
    if (!replay_emulator_start(e, recording, dir, &error)) {
        fprintf(stderr, "bench_dap_back: %s\n", error.c_str());
        return false;
    }
    setenv("TALVANE_SOCKET", e.socket.c_str(), 1);
    api_reset_state();
    for (int i = 1; i < SCRIPT_LINES - 1; ++i) {
        int16_t kept = api_exchange_flag(1);
        char line[40];
        snprintf(line, sizeof line, "LET V1 = %d", i);
        api_execute(line);
        api_exchange_flag(kept);
    }
    int21_disconnect();
    api_reset_state();
    replay_emulator_stop(e);
    return true;
}

}  // namespace

int main() {
    // The floor's emulator is found as the adapter finds its own: beside it, else on PATH.
    std::string bin = TVL_BENCH_TALVANE;
    const char* path = getenv("PATH");
    setenv("PATH", (bin.substr(0, bin.rfind('/')) + ":" + (path ? path : "")).c_str(), 1);
    std::string dir;
    std::string script = bench_let_script("back.tvl", SCRIPT_LINES, &dir);
    if (script.empty()) return 2;
    const char* record[] = {TVL_BENCH_TVLDEBUG, "--test", "--record", script.c_str(), nullptr};
    std::string recording = dir + "/back.rec";
    if (bench_run(record) != 0) {
        fprintf(stderr, "bench_dap_back: the recording could not be made\n");
        bench_remove_dir(dir);
        return 2;
    }

    Adapter a;
    bool ok = bench_peer_start(a, "--dap");
    send(a, "initialize", {{"adapterID", "tvl"}});
    ok = ok && await_messages(a, "initialize", nullptr);
    send(a, "launch", {{"program", script}, {"cwd", dir}, {"recording", recording}});
    ok = ok && await_messages(a, "launch", "initialized");
    send(a, "setBreakpoints", {{"source", {{"path", script}}}, {"breakpoints", Json::array({{{"line", SCRIPT_LINES}}})}});
    ok = ok && await_messages(a, "setBreakpoints", nullptr);
    send(a, "configurationDone", Json::object());
    ok = ok && await_messages(a, "configurationDone", "stopped");
    if (!ok) {
        fprintf(stderr, "bench_dap_back: the adapter did not start its session\n");
        bench_remove_dir(dir);
        return 1;
    }

    std::vector<BenchMeasure> m = {
        {"stepBack and its stopped event", [&] {
             auto t0 = BenchClock::now();
             send(a, "stepBack", {{"threadId", 1}});
             ok = ok && await_messages(a, "stepBack", "stopped");
             double s = bench_seconds_since(t0);
             send(a, "next", {{"threadId", 1}});   // forward again, to the last line
             ok = ok && await_messages(a, "next", "stopped");
             return s;
         }, {}},
        {"a fresh replay and the lines' requests", [&] {
             auto t0 = BenchClock::now();
             ok = ok && floor_rerun(recording, dir);
             return bench_seconds_since(t0);
         }, {}},
    };
    bench_interleave(m, bench_rounds(), 1);

    bench_dap_end(a, a.seq++);
    bench_remove_dir(dir);
    if (!ok) {
        fprintf(stderr, "bench_dap_back: a step back failed\n");
        return 1;
    }
    printf("DAP step back on a run of %d executed lines against its recording\n", SCRIPT_LINES - 1);
    bench_print_header("milliseconds a step back");
    bench_print_samples(m, 1e3);
    bench_print_ratio(m[0], m[1]);
    return 0;
}
