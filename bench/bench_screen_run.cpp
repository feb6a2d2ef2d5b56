// bench_screen_run: an F9 run with the screen over a script of 10,000 LET lines against a
// private talvane, on a pseudo-terminal of 80 x 25: lines a second, terminal bytes and
// system calls a line, against the floor: the quiet run of the same lines on the same
// terminal (no screen while it runs). Both runs take turns in the same child process.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_pty.h"
#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"
#include "platform/intcall.h"

namespace {

constexpr int SCRIPT_LINES = 10000;
constexpr int BURSTS = 3;   // whole runs of each a round

// What one run cost besides its time.
struct RunCounts {
    std::vector<double> bytes, reads, writes;   // a line
};

// F9 on the main window, quiet or with the screen, until the script ends; seconds (0 when
// the run stopped before the end). The window is opened and closed outside the time.
double run_sample(const std::string& script, int quiet, RunCounts* counts) {
    char found[PATH_MAX_DOS];
    FILE* f = open_script(script.c_str(), found);
    if (!f) return 0;
    open_window("MAIN RUN.TVL", found, f, 1, 1, 80, 25, 1, 0);
    current_window().invoke_kind = 8;   // the end returns to this program
    set_quiet_mode(quiet != 0);
    console_flush();
    long reads, writes, reads_after, writes_after;
    bench_io_calls(&reads, &writes);
    uint64_t bytes = console_bytes_written();
    auto t0 = BenchClock::now();
    int16_t r = run_to_end();
    console_flush();
    double s = bench_seconds_since(t0);
    bytes = console_bytes_written() - bytes;
    bench_io_calls(&reads_after, &writes_after);
    counts->bytes.push_back(static_cast<double>(bytes) / SCRIPT_LINES);
    counts->reads.push_back(static_cast<double>(reads_after - reads) / SCRIPT_LINES);
    counts->writes.push_back(static_cast<double>(writes_after - writes) / SCRIPT_LINES);
    run_mode = 0;
    set_quiet_mode(false);
    close_window();
    return r == RESULT_LEVEL_DONE ? s : 0;
}

std::vector<double> lines_a_second(const std::vector<double>& seconds) {
    std::vector<double> v;
    for (double s : seconds) v.push_back(s > 0 ? SCRIPT_LINES / s : 0);
    return v;
}

// The child on the terminal: measures and prints its table on `out`.
void screen_child(const std::string& script, int out) {
    char error[200];
    if (!console_open(CONSOLE_TERMINAL, error, sizeof error)) {
        dprintf(out, "  the console could not be opened: %s\n", error);
        _exit(3);
    }
    int21_set_wait_hook(console_flush_held);   // as the debugger does
    opt_quiet = 1;
    prepare_emulator();
    RunCounts quiet, screen;
    std::vector<BenchMeasure> m = {
        {"quiet run", [&] { return run_sample(script, 1, &quiet); }, {}},
        {"run with the screen", [&] { return run_sample(script, 0, &screen); }, {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, BURSTS);
    restore_emulator();
    console_close();

    // The table goes to the parent through the report pipe.
    fflush(stdout);
    if (dup2(out, 1) < 0) _exit(3);
    printf("F9 run over %d LET lines against talvane, 80 x 25 pseudo-terminal, %d rounds of %d"
           " bursts\n", SCRIPT_LINES, rounds, BURSTS);
    bool ok = bench_stats(m[0].samples).min > 0 && bench_stats(m[1].samples).min > 0;
    if (!ok) printf("  a run stopped before the end of the script\n");
    bench_print_header("microseconds a line");
    bench_print_samples(m, 1e6 / SCRIPT_LINES);
    bench_print_ratio(m[1], m[0]);
    bench_print_stats("lines a second, quiet run", lines_a_second(m[0].samples), 1, "");
    bench_print_stats("lines a second, with the screen", lines_a_second(m[1].samples), 1, "");
    // The counts of the warm-up runs are left out.
    for (RunCounts* c : {&quiet, &screen}) {
        const char* name = c == &quiet ? "quiet run" : "with the screen";
        c->bytes.erase(c->bytes.begin());
        c->reads.erase(c->reads.begin());
        c->writes.erase(c->writes.begin());
        bench_print_stats(std::string("terminal bytes a line, ") + name, c->bytes, 1, "");
        bench_print_stats(std::string("read calls a line, ") + name, c->reads, 1, "");
        bench_print_stats(std::string("write calls a line, ") + name, c->writes, 1, "");
    }
    fflush(stdout);
    _exit(ok ? 0 : 1);
}

}  // namespace

int main() {
    std::string dir, script;
    pid_t talvane = bench_let_script_and_talvane(&dir, "RUN.TVL", SCRIPT_LINES, &script);
    if (talvane < 0) return 1;
    std::string report;
    bool ok = bench_pty_run([&](int out) { screen_child(script, out); }, &report);
    fputs(report.c_str(), stdout);
    if (!ok) printf("  the run on the terminal failed\n");
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return ok ? 0 : 1;
}
