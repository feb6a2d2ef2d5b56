// bench_qsubmit: the whole cost of one QSUBMIT run (start, probe, version, command mode,
// execute, leave, exit) against a private talvane, next to starting a minimal program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_util.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 300;

// Runs argv with output discarded; its exit status, or -1.
int run(const char* const* argv) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double per_run_us(const char* const* argv, int* failures) {
    for (int i = 0; i < 20; ++i) run(argv);
    auto t0 = Clock::now();
    for (int i = 0; i < RUNS; ++i)
        if (run(argv) != 0) ++*failures;
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / RUNS;
}

}  // namespace

int main() {
    char templ[] = "/tmp/tvlbench-XXXXXX";
    if (!mkdtemp(templ)) return 2;
    std::string dir = templ;
    std::string sock = dir + "/api.sock";
    std::string talvane = bench_exe_dir() + "/talvane";
    std::string qsubmit = bench_exe_dir() + "/qsubmit";
    setenv("TALVANE_SOCKET", sock.c_str(), 1);

    pid_t emu = fork();
    if (emu == 0) {
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        execl(talvane.c_str(), "talvane", "--foreground", "--socket", sock.c_str(), "/W",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const char* probe[] = {qsubmit.c_str(), "LET", "V1", "=", "1", nullptr};
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = run(probe) == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!up) {
        fprintf(stderr, "bench_qsubmit: talvane did not start from %s\n", talvane.c_str());
        kill(emu, SIGTERM);
        waitpid(emu, nullptr, 0);
        return 2;
    }

    int failures = 0;
    const char* minimal[] = {"/bin/true", nullptr};
    const char* immediate[] = {qsubmit.c_str(), "/I", "LET V1 = 1", nullptr};
    double floor_us = per_run_us(minimal, &failures);
    double qsubmit_us = per_run_us(immediate, &failures);

    kill(emu, SIGTERM);
    waitpid(emu, nullptr, 0);
    std::string cleanup = "rm -rf " + dir;
    if (system(cleanup.c_str()) != 0) return 1;

    printf("whole-process runs, %d each (microseconds per run)\n", RUNS);
    printf("  /bin/true                      %9.1f\n", floor_us);
    printf("  qsubmit /I \"LET V1 = 1\"        %9.1f   %.2fx /bin/true\n", qsubmit_us,
           qsubmit_us / floor_us);
    if (failures) printf("  %d runs failed\n", failures);
    return failures ? 1 : 0;
}
