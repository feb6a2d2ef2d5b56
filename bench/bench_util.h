// bench_util: what every benchmark shares: where the programs it times are, and the
// interleaved measurement of a quantity with its floor and the statistics of their ratio.
#pragma once
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The programs a benchmark starts; the build gives their paths (see bench/CMakeLists.txt).
#ifndef TVL_BENCH_TALVANE
#define TVL_BENCH_TALVANE "talvane"
#endif
#ifndef TVL_BENCH_QSUBMIT
#define TVL_BENCH_QSUBMIT "qsubmit"
#endif
#ifndef TVL_BENCH_TVLDEBUG
#define TVL_BENCH_TVLDEBUG "tvldebug"
#endif
#ifndef TVL_BENCH_STATIC_CLIENT
#define TVL_BENCH_STATIC_CLIENT "bench_static_client"
#endif

using BenchClock = std::chrono::steady_clock;

inline double bench_seconds_since(BenchClock::time_point t0) {
    return std::chrono::duration<double>(BenchClock::now() - t0).count();
}

// One quantity measured again and again: `measure` takes one sample (seconds, or any unit
// as long as the quantities compared share it).
struct BenchMeasure {
    const char* name;
    std::function<double()> measure;
    std::vector<double> samples;
};

struct BenchStats {
    double min = 0, median = 0, max = 0;
};

// How many rounds: TVL_BENCH_ROUNDS when set, else 11; never fewer than 10.
inline int bench_rounds() {
    const char* env = getenv("TVL_BENCH_ROUNDS");
    int n = env ? atoi(env) : 11;
    return n < 10 ? 10 : n;
}

// The CPU that was idlest over a tenth of a second, among those this process may use; of
// equals the last (the first CPUs tend to take the interrupts).
inline int bench_idlest_cpu() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    auto idle = [](std::vector<long long>* out) {
        FILE* f = fopen("/proc/stat", "r");
        if (!f) return;
        char line[512];
        while (fgets(line, sizeof line, f)) {
            int cpu;
            long long u, n, sy, id, io;
            if (sscanf(line, "cpu%d %lld %lld %lld %lld %lld", &cpu, &u, &n, &sy, &id, &io) == 6) {
                if (static_cast<size_t>(cpu) >= out->size()) out->resize(cpu + 1, 0);
                (*out)[cpu] = id + io;
            }
        }
        fclose(f);
    };
    std::vector<long long> before, after;
    idle(&before);
    usleep(100000);
    idle(&after);
    int best = -1;
    long long best_idle = -1;
    for (size_t c = 0; c < after.size() && c < before.size(); ++c)
        if (CPU_ISSET(c, &allowed) && after[c] - before[c] >= best_idle) {
            best_idle = after[c] - before[c];
            best = static_cast<int>(c);
        }
    return best;
}

// Where the benchmark's client side (0) and server side (1) run: TVL_BENCH_CPUS="a,b", "a"
// (both on one CPU) or "none" (where the scheduler likes); unset, both on the idlest CPU.
// One CPU for both gives the thing measured and its floor the same placement: unpinned,
// the scheduler puts a client and a one-thread server on one CPU but a many-threaded
// emulator elsewhere, and cross-CPU wake-ups on a virtual machine cost more than the work.
inline int* bench_cpu_choice() {
    static int cpus[2] = {-2, -2};
    return cpus;
}

// The CPUs this process could use before any pinning.
inline const cpu_set_t& bench_start_cpus() {
    static cpu_set_t start = [] {
        cpu_set_t s;
        CPU_ZERO(&s);
        if (sched_getaffinity(0, sizeof s, &s) != 0) CPU_SET(0, &s);
        return s;
    }();
    return start;
}

inline const int* bench_cpus() {
    bench_start_cpus();
    int* cpus = bench_cpu_choice();
    if (cpus[0] != -2) return cpus;
    const char* env = getenv("TVL_BENCH_CPUS");
    cpus[0] = cpus[1] = -1;
    if (env && strcmp(env, "none") == 0) return cpus;
    int n = env && *env ? sscanf(env, "%d,%d", &cpus[0], &cpus[1]) : 0;
    if (n < 1) cpus[0] = bench_idlest_cpu();
    if (n < 2) cpus[1] = cpus[0];
    return cpus;
}

// Pins the calling process (and what it starts afterwards) to its side's CPU.
inline void bench_pin(int side) {
    int cpu = bench_cpus()[side];
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) perror("bench: sched_setaffinity");
}

// The process and what it starts on two CPUs, the same two for a measure and its floor: its
// threads and processes run side by side as on a 2-core machine. TVL_BENCH_CPUS="a,b"
// chooses them ("none": unpinned); by default the idlest CPU and the idlest of the others.
inline void bench_pin_two() {
    const int* c = bench_cpus();
    if (c[0] < 0) {
        printf("  (not pinned to CPUs)\n");
        return;
    }
    int a = c[0], b = c[1];
    if (a == b) {   // one CPU given or chosen: the other is the idlest of the rest
        cpu_set_t rest;
        if (sched_getaffinity(0, sizeof rest, &rest) == 0) {
            CPU_CLR(a, &rest);
            if (CPU_COUNT(&rest) > 0 && sched_setaffinity(0, sizeof rest, &rest) == 0) b = bench_idlest_cpu();
        }
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(a, &set);
    if (b >= 0) CPU_SET(b, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) perror("bench: sched_setaffinity");
    printf("  (on CPUs %d and %d; TVL_BENCH_CPUS=\"a,b\" to choose, \"none\" for any)\n", a, b);
}

// Pinning off from here on: this process back on every CPU it started with, and bench_pin
// does nothing (for the unpinned half of a benchmark).
inline void bench_unpin() {
    int* cpus = bench_cpu_choice();
    cpus[0] = cpus[1] = -1;
    if (sched_setaffinity(0, sizeof(cpu_set_t), &bench_start_cpus()) != 0) perror("bench: sched_setaffinity");
}

inline void bench_print_cpus() {
    const int* c = bench_cpus();
    if (c[0] < 0) printf("  (not pinned to CPUs)\n");
    else printf("  (client on CPU %d, server on CPU %d; TVL_BENCH_CPUS to choose)\n", c[0], c[1]);
}

inline BenchStats bench_stats(std::vector<double> v);

// Takes one unrecorded burst of every measure (warm caches, connections, page cache), then
// `rounds` rounds. A round is `bursts` passes in which each measure takes one burst, the
// order rotating from pass to pass so that no measure always runs first or always follows
// the same one; the round's sample of a measure is the median of its bursts. A busy moment
// of the machine thus falls on neighbouring bursts of all the measures, and a burst that a
// descheduling lengthened does not make the round's figure.
inline void bench_interleave(std::vector<BenchMeasure>& m, int rounds, int bursts = 1) {
    for (BenchMeasure& x : m) x.measure();
    size_t n = m.size();
    std::vector<std::vector<double>> got(n);
    size_t pass = 0;
    for (int r = 0; r < rounds; ++r) {
        for (auto& g : got) g.clear();
        for (int b = 0; b < bursts; ++b, ++pass)
            for (size_t k = 0; k < n; ++k) {
                size_t i = (pass + k) % n;
                got[i].push_back(m[i].measure());
            }
        for (size_t i = 0; i < n; ++i) m[i].samples.push_back(bench_stats(got[i]).median);
    }
}

inline BenchStats bench_stats(std::vector<double> v) {
    BenchStats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return s;
}

// The ratio of each round's sample of `a` to the same round's sample of `b`.
inline std::vector<double> bench_ratios(const BenchMeasure& a, const BenchMeasure& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i)
        r.push_back(b.samples[i] > 0 ? a.samples[i] / b.samples[i] : 0);
    return r;
}

inline void bench_print_header(const char* unit) {
    bench_print_cpus();
    printf("  %-50s %9s %9s %9s\n", unit, "min", "median", "max");
}

// One line of min / median / max of `v` times `scale`, with `suffix` after each figure.
inline void bench_print_stats(const std::string& label, const std::vector<double>& v,
                              double scale, const char* suffix) {
    BenchStats s = bench_stats(v);
    char f[3][32];
    snprintf(f[0], sizeof f[0], "%.2f%s", s.min * scale, suffix);
    snprintf(f[1], sizeof f[1], "%.2f%s", s.median * scale, suffix);
    snprintf(f[2], sizeof f[2], "%.2f%s", s.max * scale, suffix);
    printf("  %-50s %9s %9s %9s\n", label.c_str(), f[0], f[1], f[2]);
}

// Each measure's samples, times `scale` (1e6 over the count per sample gives microseconds
// a call, for instance).
inline void bench_print_samples(const std::vector<BenchMeasure>& m, double scale) {
    for (const BenchMeasure& x : m) bench_print_stats(x.name, x.samples, scale, "");
}

// The ratio of `a` to its floor `b`, round by round.
inline void bench_print_ratio(const BenchMeasure& a, const BenchMeasure& b) {
    bench_print_stats(std::string("ratio ") + a.name + " / " + b.name, bench_ratios(a, b), 1,
                      "x");
}

// A fresh private directory, "" when none could be made.
inline std::string bench_temp_dir() {
    char templ[] = "/tmp/tvlbench-XXXXXX";
    if (!mkdtemp(templ)) return "";
    return templ;
}

// Writes `text` to `path`; a benchmark that cannot write its input ends with status 2.
inline void bench_write_text(const std::string& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "w");
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size()) exit(2);
    fclose(out);
}

inline void bench_remove_dir(const std::string& dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "bench: cannot remove %s\n", dir.c_str());
}

// The start of a benchmark over a script: SIGPIPE ignored, a private directory (`*dir`),
// this process pinned, and `lines` lines "LET V1 = n" written as `name` there. The script's
// path, "" when something could not be made.
inline std::string bench_let_script(const char* name, int lines, std::string* dir) {
    signal(SIGPIPE, SIG_IGN);
    *dir = bench_temp_dir();
    if (dir->empty()) return "";
    bench_pin(0);
    std::string path = *dir + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return "";
    for (int i = 1; i <= lines; ++i) fprintf(f, "LET V1 = %d\n", i);
    return fclose(f) == 0 ? path : "";
}

// Runs argv[0] with argv (standard output and error discarded) and waits; its exit status,
// or -1 when it did not end normally. `usage` (when not null) gets the child's resources.
inline int bench_run(const char* const* argv, rusage* usage = nullptr) {
    fflush(stdout);   // or the child's stdio would write this buffer a second time
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || wait4(pid, &st, 0, usage) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Seconds for `runs` whole runs of argv; a run ending with a status other than `expected`
// counts in `*failures`.
inline double bench_time_runs(const char* const* argv, int runs, int expected, int* failures) {
    auto t0 = BenchClock::now();
    for (int i = 0; i < runs; ++i)
        if (bench_run(argv) != expected) ++*failures;
    return bench_seconds_since(t0);
}

// Read and write system calls this process has made so far (syscr and syscw of
// /proc/self/io: read, write and their vector forms on files and terminals; sendmsg and
// recvmsg are not counted).
inline void bench_io_calls(long* reads, long* writes) {
    *reads = *writes = 0;
    FILE* f = fopen("/proc/self/io", "r");
    char line[128];
    while (f && fgets(line, sizeof line, f)) {
        sscanf(line, "syscr: %ld", reads);
        sscanf(line, "syscw: %ld", writes);
    }
    if (f) fclose(f);
}
