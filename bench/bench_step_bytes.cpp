// bench_step_bytes: the bytes the debugger writes to the terminal for one F7 step that does
// not move the page. The debugger runs in a child on a pseudo-terminal of 80 x 25 against a
// private talvane; every step's output is counted by the terminal back end, with the
// default (batched) output and with option b's direct output.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_talvane.h"
#include "debugger/emulator/emulator.h"
#include "debugger/engine/engine.h"
#include "debugger/screen/screen.h"
#include "platform/console.h"

namespace {

constexpr int SCRIPT_LINES = 40;
constexpr int STEPS = 20;   // all on the first page: the highlight moves, the page stays

struct StepFigures {
    long min = 0, max = 0;
    double mean = 0;
    bool ok = false;
};

// The child: opens the debugger's main window on the terminal, steps, reports each step's
// byte count on `out` ("<bytes>\n" per step), ends through the common exit.
[[noreturn]] void step_child(const std::string& script, int bios, int out) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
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
        uint64_t before = console_bytes_written();
        step_line();
        console_flush();
        dprintf(out, "%llu\n", static_cast<unsigned long long>(console_bytes_written() - before));
    }
    close(out);
    exit_debugger("");
}

StepFigures measure(const std::string& script, int bios) {
    StepFigures fig;
    int pipefd[2];
    if (pipe(pipefd) != 0) return fig;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return fig;
    if (pid == 0) {
        close(pipefd[0]);
        step_child(script, bios, pipefd[1]);
    }
    close(pipefd[1]);
    // Drain the terminal so that the child never blocks on it; collect the figures.
    std::string report;
    bool pipe_open = true;
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {pipefd[0], POLLIN, 0}};
        int n = poll(fds, pipe_open ? 2 : 1, 200);
        char buf[4096];
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            if (read(master, buf, sizeof buf) <= 0 && !pipe_open) break;
        }
        if (pipe_open && n > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t r = read(pipefd[0], buf, sizeof buf);
            if (r > 0) report.append(buf, static_cast<size_t>(r));
            else pipe_open = false;
        }
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
    close(master);
    close(pipefd[0]);

    long sum = 0;
    int count = 0;
    size_t at = 0;
    while (at < report.size()) {
        size_t nl = report.find('\n', at);
        if (nl == std::string::npos) break;
        std::string line = report.substr(at, nl - at);
        at = nl + 1;
        if (line.rfind("error", 0) == 0) {
            fprintf(stderr, "bench: %s\n", line.c_str());
            return fig;
        }
        long b = atol(line.c_str());
        if (count == 0 || b < fig.min) fig.min = b;
        if (count == 0 || b > fig.max) fig.max = b;
        sum += b;
        ++count;
    }
    if (count == STEPS) {
        fig.mean = static_cast<double>(sum) / count;
        fig.ok = true;
    }
    return fig;
}

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    std::string script;
    pid_t talvane = bench_let_script_and_talvane(dir, "STEP.TVL", SCRIPT_LINES, &script);
    if (talvane < 0) return 1;
    printf("bytes written to the terminal for one F7 step that does not move the page\n");
    printf("(%d steps on a %d-line script, 80 x 25 pseudo-terminal, TERM=xterm-256color)\n",
           STEPS, SCRIPT_LINES);
    int status = 0;
    for (int bios : {0, 1}) {
        StepFigures fig = measure(script, bios);
        const char* name = bios ? "direct output (option b)" : "batched output (default)";
        if (!fig.ok) {
            printf("  %-26s  failed\n", name);
            status = 1;
            continue;
        }
        printf("  %-26s  mean %8.1f   min %6ld   max %6ld bytes\n", name, fig.mean, fig.min,
               fig.max);
    }
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return status;
}
