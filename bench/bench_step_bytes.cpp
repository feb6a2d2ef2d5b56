// bench_step_bytes: the bytes the debugger writes to the terminal for one F7 step that does
// not move the page. The debugger runs in a child on a pseudo-terminal of 80 x 25 against a
// private talvane; every step's output is counted by the terminal back end, with the
// default (batched) output and with option b's direct output.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_pty.h"
#include "bench/bench_talvane.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"

namespace {

constexpr int SCRIPT_LINES = 40;
constexpr int STEPS = 20;   // all on the first page: the highlight moves, the page stays

// The child: opens the debugger's main window on the terminal, steps, reports each step's
// byte count and write calls on `out` ("<bytes> <writes>\n" per step), ends through the
// common exit.
[[noreturn]] void step_child(const std::string& script, int bios, int out) {
    char error[200];
    if (!console_open(CONSOLE_TERMINAL, error, sizeof error)) {
        dprintf(out, "error %s\n", error);
        _exit(3);
    }
    console_set_bios_output(bios);
    opt_quiet = 1;
    prepare_emulator();
    char found[PATH_MAX_DOS];
    FILE* f = open_script(script.c_str(), found);
    if (!f) {
        dprintf(out, "error no script\n");
        exit_debugger("no script");
    }
    open_window("MAIN STEP.TVL", found, f, 1, 1, 80, 25, 1, 0);
    current_window().invoke_kind = 8;
    console_flush();
    for (int i = 0; i < STEPS; ++i) {
        long reads, writes, reads_after, writes_after;
        bench_io_calls(&reads, &writes);
        uint64_t before = console_bytes_written();
        step_line();
        console_flush();
        bench_io_calls(&reads_after, &writes_after);
        dprintf(out, "%llu %ld\n", static_cast<unsigned long long>(console_bytes_written() - before),
                writes_after - writes);
    }
    close(out);
    exit_debugger("");
}

// Each step's bytes and write calls; false when the child failed.
bool measure(const std::string& script, int bios, std::vector<double>* bytes,
             std::vector<double>* writes) {
    std::string report;
    bench_pty_run([&](int out) { step_child(script, bios, out); }, &report);
    size_t at = 0;
    while (at < report.size()) {
        size_t nl = report.find('\n', at);
        if (nl == std::string::npos) break;
        std::string line = report.substr(at, nl - at);
        at = nl + 1;
        if (line.rfind("error", 0) == 0) {
            fprintf(stderr, "bench: %s\n", line.c_str());
            return false;
        }
        long b = 0, w = 0;
        if (sscanf(line.c_str(), "%ld %ld", &b, &w) != 2) return false;
        bytes->push_back(static_cast<double>(b));
        writes->push_back(static_cast<double>(w));
    }
    return bytes->size() == STEPS;
}

}  // namespace

int main() {
    std::string dir, script;
    pid_t talvane = bench_let_script_and_talvane(&dir, "STEP.TVL", SCRIPT_LINES, &script);
    if (talvane < 0) return 1;
    printf("bytes written to the terminal for one F7 step that does not move the page\n");
    printf("(%d steps on a %d-line script, 80 x 25 pseudo-terminal, TERM=xterm-256color)\n",
           STEPS, SCRIPT_LINES);
    std::vector<double> bytes[2], writes[2];
    bool ok = measure(script, 0, &bytes[0], &writes[0]) && measure(script, 1, &bytes[1], &writes[1]);
    if (ok) {
        bench_print_header("a step");
        bench_print_stats("bytes, batched output (default)", bytes[0], 1, "");
        bench_print_stats("bytes, direct output (option b)", bytes[1], 1, "");
        std::vector<double> ratio;
        for (int i = 0; i < STEPS; ++i) ratio.push_back(bytes[1][i] / bytes[0][i]);
        bench_print_stats("ratio option b / default, same step", ratio, 1, "x");
        bench_print_stats("write calls, batched output (default)", writes[0], 1, "");
        bench_print_stats("write calls, direct output (option b)", writes[1], 1, "");
    } else {
        printf("  failed\n");
    }
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return ok ? 0 : 1;
}
