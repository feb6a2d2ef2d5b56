// bench_testrun: tvldebug --test over 120 scripts with their recordings, whole processes:
// -j J against -j 1 for J up to the cores (parallel efficiency: speedup / J); and one test
// against a bare `tvldebug --batch` of the same script on an emulator started by hand with
// the same replay host -- as a user does it (talvane /W, tvldebug --batch, talvane --stop)
// and as tightly as a program can (talvane --foreground, its --ready-fd waited for, SIGTERM).
// Not pinned: the parallel runs need every core.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

constexpr int TESTS = 120;

// A script of a site's kind: a few host commands with their answers read back, variables
// and a branch; its recording answers each command at once.
void write_test(const std::string& dir, int n) {
    std::string script = "; test " + std::to_string(n) + "\nLET V2 = 'T" + std::to_string(n) + "'\n";
    std::string rec = "talvane-recording 1\n0.000 open \"builtin\"\n";
    for (int k = 0; k < 5; ++k) {
        std::string cmd = "LISTF T" + std::to_string(n) + "X" + std::to_string(k);
        script += "TRANSMIT '" + cmd + "^m'\nREADHOST 0:0:5 V3\nIF V3 = 'NONE'\n  LET V4 = 'x'\nENDIF\n";
        char sent[16], answered[16];
        snprintf(sent, sizeof sent, "%d.%03d", k / 50, (k % 50) * 20 + 10);
        snprintf(answered, sizeof answered, "%d.%03d", k / 50, (k % 50) * 20 + 11);
        rec += std::string(sent) + " send \"" + cmd + "\\r\"\n" + answered + " recv \"" + cmd + "\\r\\n\"\n" +
               answered + " recv \"FILE " + cmd + " 80 B FA\\r\\n\"\n" + answered + " recv \":\\x11\"\n";
    }
    rec += "1.000 end\n";
    char name[32];
    snprintf(name, sizeof name, "/t%03d", n);
    bench_write_text(dir + name + ".tvl", script);
    bench_write_text(dir + name + ".rec", rec);
}

// One test by hand: the resident emulator started with the replay host, the script run with
// --batch, the emulator stopped.
double by_hand(const std::string& dir, const std::string& script, int* failures) {
    auto t0 = BenchClock::now();
    std::string sockdir = dir + "/hand";
    mkdir(sockdir.c_str(), 0700);
    setenv("TALVANE_SOCKET", (sockdir + "/api.sock").c_str(), 1);
    std::string host = "replay:" + dir + "/" + script + ".rec";
    std::string path = dir + "/" + script + ".tvl";
    const char* start[] = {TVL_BENCH_TALVANE, "/W", "--host", host.c_str(), "--replay-speed", "0", nullptr};
    const char* batch[] = {TVL_BENCH_TVLDEBUG, "--batch", path.c_str(), nullptr};
    const char* stop[] = {TVL_BENCH_TALVANE, "--stop", nullptr};
    if (bench_run(start) != 0) ++*failures;
    if (bench_run(batch) != 0) ++*failures;
    if (bench_run(stop) != 0) ++*failures;
    return bench_seconds_since(t0);
}

// The floor of one test: the emulator started by hand on a private socket with the replay
// host, its readiness newline (--ready-fd) waited for, the script run with --batch, the
// emulator stopped.
double bare_batch(const std::string& dir, const std::string& script, int* failures) {
    auto t0 = BenchClock::now();
    std::string sockdir = dir + "/sock";
    mkdir(sockdir.c_str(), 0700);
    std::string sock = sockdir + "/api.sock";
    std::string host = "replay:" + dir + "/" + script + ".rec";
    fflush(stdout);
    int ready[2];
    if (pipe(ready) != 0) {
        ++*failures;
        return 0;
    }
    pid_t talvane = fork();
    if (talvane == 0) {
        if (!freopen("/dev/null", "w", stderr) || chdir(dir.c_str()) != 0 || dup2(ready[1], 3) < 0) _exit(126);
        execl(TVL_BENCH_TALVANE, "talvane", "--foreground", "--socket", sock.c_str(), "--host", host.c_str(),
              "--replay-speed", "0", "--ready-fd", "3", "/W", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    char newline = 0;
    if (read(ready[0], &newline, 1) != 1) ++*failures;
    close(ready[0]);
    setenv("TALVANE_SOCKET", sock.c_str(), 1);
    std::string path = dir + "/" + script + ".tvl";
    const char* batch[] = {TVL_BENCH_TVLDEBUG, "--batch", path.c_str(), nullptr};
    if (bench_run(batch) != 0) ++*failures;
    kill(talvane, SIGTERM);
    waitpid(talvane, nullptr, 0);
    return bench_seconds_since(t0);
}

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    std::string suite = dir + "/suite";
    mkdir(suite.c_str(), 0700);
    for (int n = 0; n < TESTS; ++n) write_test(suite, n);
    std::string one = suite + "/t000.tvl";

    // The CPUs this process may run on (taskset narrows them), not all the machine has.
    int cores = CPU_COUNT(&bench_start_cpus());
    if (cores < 1) cores = 1;
    std::vector<int> jobs = {1};
    for (int j = 2; j < cores; j *= 2) jobs.push_back(j);
    if (cores > 1) jobs.push_back(cores);

    int failures = 0;
    std::vector<std::string> job_text;
    for (int j : jobs) job_text.push_back(std::to_string(j));
    std::vector<BenchMeasure> suites;
    // The processor time of a test (user and system, the runner with its workers and the emulator
    // together), from the runs at -j 1: what bounds the speedup to the cores that are free.
    std::vector<double> cpu_per_test;
    for (size_t i = 0; i < jobs.size(); ++i) {
        suites.push_back({nullptr, [&, i] {
                              const char* argv[] = {TVL_BENCH_TVLDEBUG, "--test", "-j", job_text[i].c_str(),
                                                    suite.c_str(), nullptr};
                              rusage usage{};
                              auto t0 = BenchClock::now();
                              if (bench_run(argv, &usage) != 0) ++failures;
                              double wall = bench_seconds_since(t0);
                              auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
                              if (i == 0) cpu_per_test.push_back((seconds(usage.ru_utime) + seconds(usage.ru_stime)) / TESTS);
                              return wall;
                          },
                          {}});
    }
    std::vector<std::string> names;
    for (int j : jobs) names.push_back("tvldebug --test -j " + std::to_string(j));
    for (size_t i = 0; i < jobs.size(); ++i) suites[i].name = names[i].c_str();
    // The floor per test beside them: a test of the suite at -j 1 against a bare run.
    constexpr int FLOOR_RUNS = 12;
    suites.push_back({"bare --batch (tight), per run", [&] {
                          double total = 0;
                          for (int k = 0; k < FLOOR_RUNS; ++k) total += bare_batch(suite, "t000", &failures);
                          return total / FLOOR_RUNS;
                      },
                      {}});

    int rounds = bench_rounds();
    bench_interleave(suites, rounds);
    printf("tvldebug --test of %d scripts with recordings, %d rounds, %d cores\n", TESTS, rounds, cores);
    printf("  (not pinned to CPUs)\n  %-50s %9s %9s %9s\n", "whole run, seconds", "min", "median", "max");
    for (size_t i = 0; i < jobs.size(); ++i) bench_print_stats(suites[i].name, suites[i].samples, 1, "");
    std::vector<double> per_test = bench_ratios(suites[0], suites.back());
    for (double& r : per_test) r /= TESTS;
    bench_print_stats("ratio a test of the suite at -j 1 / bare (tight)", per_test, 1, "x");
    bench_print_stats("processor time a test, milliseconds", cpu_per_test, 1e3, "");
    printf("  %-50s %9s %9s %9s\n", "parallel efficiency (speedup / jobs)", "min", "median", "max");
    for (size_t i = 1; i < jobs.size(); ++i) {
        std::vector<double> efficiency = bench_ratios(suites[0], suites[i]);
        for (double& e : efficiency) e /= jobs[i];
        bench_print_stats("efficiency -j " + std::to_string(jobs[i]), efficiency, 1, "");
    }

    const char* single[] = {TVL_BENCH_TVLDEBUG, "--test", "-j", "1", one.c_str(), nullptr};
    std::vector<BenchMeasure> overhead = {
        {"bare --batch, emulator by hand", [&] { return by_hand(suite, "t000", &failures); }, {}},
        {"bare --batch, tight", [&] { return bare_batch(suite, "t000", &failures); }, {}},
        {"tvldebug --test of one script", [&] { return bench_time_runs(single, 1, 0, &failures); }, {}},
    };
    bench_interleave(overhead, rounds, 5);
    printf("one test against a bare --batch run, %d rounds of 5 bursts\n", rounds);
    printf("  (not pinned to CPUs)\n  %-50s %9s %9s %9s\n", "whole process, milliseconds", "min", "median", "max");
    bench_print_samples(overhead, 1e3);
    bench_print_ratio(overhead[2], overhead[0]);
    bench_print_ratio(overhead[2], overhead[1]);
    if (failures) printf("  %d runs ended with an unexpected status\n", failures);
    bench_remove_dir(dir);
    return failures ? 1 : 0;
}
