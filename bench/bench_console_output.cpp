// bench_console_output: what the terminal back end sends for typical screen work, batched
// and with BIOS output: a full page of script lines, and a box drawn and taken away again.
// The terminal is a pseudo-terminal made the controlling terminal of a child process; the
// parent reads and throws away what the console writes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"

namespace {

void draw_page(int round) {
    char line[81];
    for (int row = 2; row <= 24; ++row) {
        snprintf(line, sizeof line, "%-80.80s", round % 2 ? "TRANSMIT 'LISTF^M'" : "WAITFOR ':'");
        con_gotoxy(1, row);
        con_textattr(row == 3 ? 0x71 : 0x1F);
        con_puts(line);
    }
}

void run_page(benchmark::State& state, int bios) {
    console_set_bios_output(bios);
    uint64_t start = console_bytes_written();
    int round = 0;
    for (auto _ : state) {
        draw_page(round++);
        console_flush();
    }
    state.counters["bytes_per_page"] = benchmark::Counter(
        static_cast<double>(console_bytes_written() - start), benchmark::Counter::kAvgIterations);
    console_set_bios_output(0);
}

void run_box(benchmark::State& state, int bios) {
    console_set_bios_output(bios);
    draw_page(0);
    console_flush();
    uint64_t start = console_bytes_written();
    Cell saved[28 * 3];
    for (auto _ : state) {
        con_gettext(26, 10, 53, 12, saved);
        con_window(26, 10, 53, 12);
        con_textattr(0x30);
        con_clrscr();
        con_gotoxy(12, 2);
        con_puts("Notice");
        console_flush();
        con_puttext(26, 10, 53, 12, saved);
        con_window(1, 1, 80, 25);
        console_flush();
    }
    state.counters["bytes_per_box"] = benchmark::Counter(
        static_cast<double>(console_bytes_written() - start), benchmark::Counter::kAvgIterations);
    console_set_bios_output(0);
}

void BM_PageBatched(benchmark::State& s) { run_page(s, 0); }
void BM_PageBios(benchmark::State& s) { run_page(s, 1); }
void BM_BoxBatched(benchmark::State& s) { run_box(s, 0); }
void BM_BoxBios(benchmark::State& s) { run_box(s, 1); }
// Eleven repetitions of each, reported as min / median / max like the other benchmarks.
double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double max_of(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(11)->ComputeStatistics("min", min_of)->ComputeStatistics("max", max_of);
    b->ReportAggregatesOnly(true);
}
BENCHMARK(BM_PageBatched)->Apply(repeated);
BENCHMARK(BM_PageBios)->Apply(repeated);
BENCHMARK(BM_BoxBatched)->Apply(repeated);
BENCHMARK(BM_BoxBios)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
    int master = -1, slave = -1;
    struct winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        perror("openpty");
        return 1;
    }
    pid_t child = fork();
    if (child == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);  // not a terminal: the console opens /dev/tty, the pty
        // `slave` stays open: with no slave open the parent's reads would end.
        setenv("TERM", "xterm-256color", 1);
        char err[256];
        if (!console_open(CONSOLE_TERMINAL, err, sizeof err)) {
            fprintf(stderr, "bench_console_output: %s\n", err);
            _exit(1);
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        console_close();
        _exit(0);
    }
    close(slave);
    char buf[65536];
    while (read(master, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
