// bench_quiet_run: a quiet F9 run over a script of 2,000 LET lines against a private
// talvane, against two floors of the API requests such a run must make, three a line (the
// flag exchange, the execution, the flag exchange back): the same requests made by the
// client library to the same emulator, and a bare ping-pong of the same frame sizes
// (bench_pingpong.h). The run uses the headless console (a quiet run draws nothing).
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_pingpong.h"
#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"

namespace {

constexpr int SCRIPT_LINES = 2000;   // a whole run a burst
constexpr int BURSTS = 5;

// The requests alone through the client library: three round trips a line.
double request_floor() {
    ensure_command_mode();
    char line[40];
    auto t0 = BenchClock::now();
    for (int i = 1; i <= SCRIPT_LINES; ++i) {
        snprintf(line, sizeof line, "LET V1 = %d", i);
        int16_t kept = api_exchange_flag(1);
        api_execute(line);
        api_exchange_flag(kept);
    }
    return bench_seconds_since(t0);
}

// The same frames as bare round trips: header only for the flag exchanges, the header and
// the line with its NUL for the execution; every answer a header.
double bare_floor(const BenchBare& bare) {
    uint8_t flag[WIRE_HEADER_SIZE], exec[WIRE_HEADER_SIZE + 40];
    size_t flag_size = bench_bare_frame(flag, 0, 0);
    char line[40];
    auto t0 = BenchClock::now();
    for (int i = 1; i <= SCRIPT_LINES; ++i) {
        int n = snprintf(line, sizeof line, "LET V1 = %d", i);
        size_t exec_size = bench_bare_frame(exec, static_cast<size_t>(n) + 1, 0);
        memcpy(exec + WIRE_HEADER_SIZE, line, static_cast<size_t>(n) + 1);
        if (!bench_bare_round_trip(bare, flag, flag_size, WIRE_HEADER_SIZE) ||
            !bench_bare_round_trip(bare, exec, exec_size, WIRE_HEADER_SIZE) ||
            !bench_bare_round_trip(bare, flag, flag_size, WIRE_HEADER_SIZE))
            return 0;
    }
    return bench_seconds_since(t0);
}

// F9 in quiet mode on the main window until the script ends; seconds, 0 when the run
// stopped before the end.
double quiet_run(const std::string& script) {
    char found[PATH_MAX_DOS];
    FILE* f = open_script(script.c_str(), found);
    if (!f) return 0;
    open_window("MAIN QUIET.TVL", found, f, 1, 1, 80, 25, 1, 0);
    current_window().invoke_kind = 8;   // the end returns to this program
    set_quiet_mode(true);
    auto t0 = BenchClock::now();
    begin_quiet_run();
    run_mode = 1;
    int16_t r = run_until_stop();
    double s = bench_seconds_since(t0);
    run_mode = 0;
    end_quiet_run();
    close_window();
    return r == RESULT_LEVEL_DONE ? s : 0;
}

}  // namespace

int main() {
    std::string dir, script;
    pid_t talvane = bench_let_script_and_talvane(&dir, "QUIET.TVL", SCRIPT_LINES, &script);
    if (talvane < 0) return 1;
    BenchBare bare;
    if (!bench_bare_start(&bare, dir + "/bare.sock")) return 1;
    char error[200];
    if (!console_open(CONSOLE_HEADLESS, error, sizeof error)) return 2;
    opt_quiet = 1;
    prepare_emulator();

    std::vector<BenchMeasure> m = {
        {"bare ping-pong (3 a line)", [&] { return bare_floor(bare); }, {}},
        {"library requests (3 a line)", request_floor, {}},
        {"quiet run", [&] { return quiet_run(script); }, {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, BURSTS);
    bool ok = bench_stats(m[2].samples).min > 0;

    printf("quiet F9 run over %d LET lines against talvane, %d rounds of %d bursts\n",
           SCRIPT_LINES, rounds, BURSTS);
    if (!ok) printf("  a run stopped before the end of the script\n");
    bench_print_header("microseconds a line");
    bench_print_samples(m, 1e6 / SCRIPT_LINES);
    bench_print_ratio(m[2], m[1]);
    bench_print_ratio(m[2], m[0]);
    bench_print_ratio(m[1], m[0]);

    restore_emulator();
    console_close();
    bench_stop_talvane(talvane);
    bench_bare_stop(&bare);
    bench_remove_dir(dir);
    return ok ? 0 : 1;
}
