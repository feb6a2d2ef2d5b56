// bench_qsubmit: the whole cost of one QSUBMIT run (start, probe, version, command mode,
// execute, leave, exit) against a private talvane, next to its floors: the whole run of a
// static program that makes only the first of those round trips, and of the same program
// making all six (static_client.cpp). Every round times a batch of each, in rotating order;
// pinned to one CPU (the benchmark, talvane and the runs), then again unpinned.
#include <cstdio>
#include <string>

#include "bench/bench_talvane.h"
#include "bench/bench_util.h"

namespace {

constexpr int RUNS = 8;     // whole runs a burst
constexpr int BURSTS = 10;  // bursts a round

// One pass: a talvane of its own, the three measures interleaved, their figures.
int measure(const std::string& dir, const char* placement) {
    pid_t emu = bench_start_talvane(dir);
    if (emu < 0) {
        fprintf(stderr, "bench_qsubmit: %s did not start\n", TVL_BENCH_TALVANE);
        return 1;
    }
    int failures = 0;
    const char* immediate[] = {TVL_BENCH_QSUBMIT, "/I", "LET V1 = 1", nullptr};
    const char* client[] = {TVL_BENCH_STATIC_CLIENT, nullptr};
    const char* all[] = {TVL_BENCH_STATIC_CLIENT, "all", nullptr};
    std::vector<BenchMeasure> m = {
        {"static one-round-trip client", [&] { return bench_time_runs(client, RUNS, 0, &failures); }, {}},
        {"qsubmit /I \"LET V1 = 1\"", [&] { return bench_time_runs(immediate, RUNS, 0, &failures); }, {}},
        {"static client of its six round trips", [&] { return bench_time_runs(all, RUNS, 0, &failures); }, {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, BURSTS);
    printf("whole-process runs, %s, %d rounds of %d bursts of %d runs\n", placement, rounds, BURSTS, RUNS);
    bench_print_header("microseconds a run");
    bench_print_samples(m, 1e6 / RUNS);
    bench_print_ratio(m[1], m[0]);
    bench_print_ratio(m[1], m[2]);
    if (failures) printf("  %d runs failed\n", failures);
    bench_stop_talvane(emu);
    return failures ? 1 : 0;
}

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    bench_pin(0);
    int status = measure(dir, "pinned");
    bench_unpin();
    status |= measure(dir, "unpinned");
    bench_remove_dir(dir);
    return status;
}
