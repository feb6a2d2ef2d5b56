// bench_check: tvldebug --check as a whole process. A clean script of 1,000,000 and one of
// 10,000,000 lines (or the counts given) against a `wc -l` of the same file, each process
// on the same two CPUs (bench_pin_two: the check reads ahead on a thread of its own); and
// the bad input -- a ring of 1000 scripts that invoke each other, a line of 64 KiB, 1 MiB
// of random bytes -- in milliseconds and peak resident set.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

constexpr int PROCESS_BURSTS = 3;

// Every kind of line the check reads: labels and jumps to them, waits with a time-out,
// variables within the count, comments, commands the emulator runs.
void write_clean_script(const std::string& path, int lines) {
    FILE* out = fopen(path.c_str(), "w");
    if (!out) exit(2);
    for (int i = 0; i < lines; ++i) {
        if (i % 1000 == 0) fprintf(out, ":L%d\n", i);
        else if (i % 1000 == 1) fprintf(out, "GOTO L%d\n", i - 1 + 1000 < lines ? i - 1 + 1000 : 0);
        else if (i % 7 == 0) fprintf(out, "; comment %d\n", i);
        else if (i % 11 == 0) fprintf(out, "READHOST 0:0:5 V%d\n", i % 100);
        else fprintf(out, "TRANSMIT 'LISTF A%d.DOC,2^m'\n", i);
    }
    fclose(out);
}

// One run of argv with its status, wall time and peak resident set (KiB).
struct Run {
    int status;
    double seconds;
    long max_rss_kib;
};

Run run_once(const char* const* argv) {
    rusage usage{};
    auto t0 = BenchClock::now();
    int status = bench_run(argv, &usage);
    return {status, bench_seconds_since(t0), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {1000000, 10000000};
    std::string dir = bench_temp_dir();
    if (dir.empty() || chdir(dir.c_str()) != 0) return 2;
    bench_pin_two();
    for (int i = 0; i < 1000; ++i)
        bench_write_text("R" + std::to_string(i) + ".TVL", "CALL R" + std::to_string((i + 1) % 1000) + ".TVL\n");
    bench_write_text("LONG.TVL", "DISPLAY " + std::string(65536, 'y') + "\n");
    std::string noise(1 << 20, '\0');
    unsigned seed = 12345;
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    bench_write_text("NOISE.TVL", noise);

    int failures = 0;
    int rounds = bench_rounds();
    const char* wc[] = {"/usr/bin/wc", "-l", "BIG.TVL", nullptr};
    const char* check[] = {TVL_BENCH_TVLDEBUG, "--check", "BIG.TVL", nullptr};
    for (int lines : sizes) {
        write_clean_script("BIG.TVL", lines);
        std::vector<BenchMeasure> whole = {
            {"wc -l", [&] { return bench_time_runs(wc, 1, 0, &failures); }, {}},
            {"tvldebug --check", [&] { return bench_time_runs(check, 1, 0, &failures); }, {}},
        };
        bench_interleave(whole, rounds, PROCESS_BURSTS);
        printf("tvldebug --check of a clean %d-line script, %d rounds of %d bursts\n", lines, rounds,
               PROCESS_BURSTS);
        bench_print_header("whole process, milliseconds");
        bench_print_samples(whole, 1e3);
        bench_print_ratio(whole[1], whole[0]);
        Run big = run_once(check);
        printf("  peak resident set %ld KiB\n", big.max_rss_kib);
    }
    unlink("BIG.TVL");

    struct Bad {
        const char* what;
        const char* file;
        int status;
    } bad[] = {
        {"a ring of 1000 scripts", "R0.TVL", 1},
        {"a line of 64 KiB", "LONG.TVL", 2},
        {"1 MiB of random bytes", "NOISE.TVL", 2},
    };
    printf("bad input, %d runs each\n", rounds);
    printf("  %-50s %9s %9s %9s %12s\n", "milliseconds", "min", "median", "max", "peak KiB");
    for (const Bad& b : bad) {
        const char* args[] = {TVL_BENCH_TVLDEBUG, "--check", b.file, nullptr};
        std::vector<double> times;
        long peak = 0;
        for (int i = 0; i < rounds; ++i) {
            Run r = run_once(args);
            if (r.status != b.status) ++failures;
            times.push_back(r.seconds);
            if (r.max_rss_kib > peak) peak = r.max_rss_kib;
        }
        BenchStats s = bench_stats(times);
        printf("  %-50s %9.2f %9.2f %9.2f %12ld\n", b.what, s.min * 1e3, s.median * 1e3, s.max * 1e3, peak);
    }
    if (failures) printf("  %d runs ended with an unexpected status\n", failures);
    bench_remove_dir(dir);
    return failures ? 1 : 0;
}
