// bench_qsubmit: the whole cost of one QSUBMIT run (start, probe, version, command mode,
// execute, leave, exit) against a private talvane, next to its floor: the whole run of a
// static program that makes only the first of those round trips (static_client.cpp).
// Every round times a batch of each, in rotating order.
#include <cstdio>
#include <string>

#include "bench/bench_talvane.h"
#include "bench/bench_util.h"

namespace {

constexpr int RUNS = 8;     // whole runs a burst
constexpr int BURSTS = 10;  // bursts a round

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    bench_pin(0);
    pid_t emu = bench_start_talvane(dir);
    if (emu < 0) {
        fprintf(stderr, "bench_qsubmit: %s did not start\n", TVL_BENCH_TALVANE);
        bench_remove_dir(dir);
        return 2;
    }

    int failures = 0;
    const char* immediate[] = {TVL_BENCH_QSUBMIT, "/I", "LET V1 = 1", nullptr};
    const char* client[] = {TVL_BENCH_STATIC_CLIENT, nullptr};
    std::vector<BenchMeasure> m = {
        {"static one-round-trip client", [&] { return bench_time_runs(client, RUNS, 0, &failures); },
         {}},
        {"qsubmit /I \"LET V1 = 1\"", [&] { return bench_time_runs(immediate, RUNS, 0, &failures); },
         {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, BURSTS);

    printf("whole-process runs, %d rounds of %d bursts of %d runs\n", rounds, BURSTS, RUNS);
    bench_print_header("microseconds a run");
    bench_print_samples(m, 1e6 / RUNS);
    bench_print_ratio(m[1], m[0]);
    if (failures) printf("  %d runs failed\n", failures);

    bench_stop_talvane(emu);
    bench_remove_dir(dir);
    return failures ? 1 : 0;
}
