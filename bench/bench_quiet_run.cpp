// bench_quiet_run: a quiet F9 run over a script of 100,000 LET lines against a private
// talvane, against the floor of the API requests such a run must make: per line the flag
// exchange, the execution and the flag exchange back, timed in the same program against
// the same emulator. The run uses the headless console (a quiet run draws nothing).
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_talvane.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SCRIPT_LINES = 100000;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The requests alone: three round trips a line, the same command texts.
double request_floor() {
    ensure_command_mode();
    char line[40];
    auto t0 = Clock::now();
    for (int i = 1; i <= SCRIPT_LINES; ++i) {
        snprintf(line, sizeof line, "LET V1 = %d", i);
        int16_t kept = api_exchange_flag(1);
        api_execute(line);
        api_exchange_flag(kept);
    }
    return seconds_since(t0);
}

// F9 in quiet mode on the main window until the script ends; false when it stopped early.
bool quiet_run(const std::string& script, double* seconds, int32_t* lines_run) {
    char found[PATH_MAX_DOS];
    FILE* f = open_script(script.c_str(), found);
    if (!f) return false;
    open_window("MAIN QUIET.TVL", found, f, 1, 1, 80, 25, 1, 0);
    current_window().invoke_kind = 8;   // the end returns to this program
    quiet_mode = 1;
    auto t0 = Clock::now();
    suppress_redraw = 1;
    run_mode = 1;
    int16_t r = run_until_stop();
    *seconds = seconds_since(t0);
    *lines_run = current_window().exec_line;
    run_mode = 0;
    suppress_redraw = 0;
    close_window();
    return r == RESULT_LEVEL_DONE;
}

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    std::string script;
    pid_t talvane = bench_let_script_and_talvane(dir, "QUIET.TVL", SCRIPT_LINES, &script);
    if (talvane < 0) return 1;
    char error[200];
    if (!console_open(CONSOLE_HEADLESS, error, sizeof error)) return 2;
    opt_quiet = 1;
    prepare_emulator();

    double floor_s = request_floor();
    double run_s = 0;
    int32_t lines = 0;
    bool ok = quiet_run(script, &run_s, &lines);
    double floor_again = request_floor();   // the emulator's state after the run
    if (floor_again < floor_s) floor_s = floor_again;

    printf("quiet F9 run over %d LET lines against talvane\n", SCRIPT_LINES);
    if (!ok) printf("  the run stopped early, at line %d\n", lines + 1);
    printf("  quiet run                 %8.3f s   %7.2f us a line\n", run_s,
           run_s * 1e6 / SCRIPT_LINES);
    printf("  request floor (3 a line)  %8.3f s   %7.2f us a line\n", floor_s,
           floor_s * 1e6 / SCRIPT_LINES);
    printf("  run / floor               %8.2fx\n", run_s / floor_s);

    restore_emulator();
    console_close();
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return ok ? 0 : 1;
}
