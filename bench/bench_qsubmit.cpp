// bench_qsubmit: the whole cost of one QSUBMIT run (start, probe, version, command mode,
// execute, leave, exit) against a private talvane, next to its floors: the whole run of a
// static program that makes only the first of those round trips, and of the same program
// making all six (static_client.cpp). Every round times a batch of each, in rotating order;
// pinned to one CPU (the benchmark, talvane and the runs), then again unpinned. Then the
// queue's drain: N lines waiting in the queue's file when talvane starts, run to the last,
// for N = 1,000, 10,000 and 100,000 (TVL_BENCH_DRAIN_SIZES="N,N,..." to choose): talvane's
// processor time a line, which should not grow with N.
#include <cstdio>
#include <string>

#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "talvane/queue_store.h"
#include "talvane/state_folder.h"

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

// Where the queue's file goes: a tmpfs when the machine has one, so that a synced record
// costs what the file's upkeep costs rather than a disk's flush.
std::string state_home(const std::string& dir) {
    char templ[] = "/dev/shm/tvlbench-XXXXXX";
    return access("/dev/shm", W_OK) == 0 && mkdtemp(templ) ? templ : dir;
}

// Writes `lines` lines "LET V1 = n" into the queue's file of `sock`, waiting as an emulator
// would have accepted them; false after saying why.
bool fill_queue_file(const std::string& sock, int lines) {
    StateFolder folder;
    QueueStoreView view;
    std::string note, error;
    bool ok = state_folder_open(sock, {queue_store_name(sock)}, &folder, &error) &&
              queue_store_open(sock, folder, &view, &note, &error);
    for (int i = 1; ok && i <= lines; ++i) {
        uint64_t seq = 0;
        ok = queue_store_accept("LET V1 = " + std::to_string(i), &seq);
    }
    queue_store_close();
    state_folder_close(&folder);
    if (!ok) fprintf(stderr, "bench_qsubmit: the queue's file could not be written: %s\n", error.c_str());
    return ok;
}

// talvane's processor time (user and system, every thread) from its start on `lines` waiting
// lines until it has ended after its queue drained.
double drain_seconds(const std::string& dir, int lines, int* failures) {
    std::string sock = dir + "/drain.sock";
    if (!fill_queue_file(sock, lines)) return ++*failures, 0;
    pid_t emu = bench_start_talvane(dir, "drain.sock");
    if (emu < 0) return ++*failures, 0;
    while (api_queue_pending() == 1) usleep(1000);
    int21_disconnect();
    kill(emu, SIGTERM);
    rusage ru {};
    int status = 0;
    if (wait4(emu, &status, 0, &ru) != emu || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++*failures;
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Seconds a line of a drain: talvane's time for it less its time on an empty queue, taken
// just before. Its processor time, not the time on the clock: its start, its stop and this
// process's looks at the queue do not blur a drain of a few milliseconds.
double drain_once(const std::string& dir, int lines, int* failures) {
    double empty = drain_seconds(dir, 0, failures);
    return (drain_seconds(dir, lines, failures) - empty) / lines;
}

int measure_drain(const std::string& dir, const char* placement) {
    std::vector<int> sizes;
    const char* env = getenv("TVL_BENCH_DRAIN_SIZES");
    std::string list = env && *env ? env : "1000,10000,100000";
    for (size_t at = 0; at < list.size(); at = list.find(',', at) + 1) {
        sizes.push_back(atoi(list.c_str() + at));
        if (list.find(',', at) == std::string::npos) break;
    }
    int failures = 0;
    std::vector<std::string> names;
    for (int n : sizes) names.push_back("drain of " + std::to_string(n) + " queued lines");
    std::vector<BenchMeasure> m;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] > 0) m.push_back({names[i].c_str(), [&, n = sizes[i]] { return drain_once(dir, n, &failures); }, {}});
    int rounds = bench_rounds();
    bench_interleave(m, rounds, 1);
    printf("queue drains from a start, %s, %d rounds, the queue's file in %s\n", placement, rounds,
           getenv("XDG_STATE_HOME"));
    bench_print_header("talvane's processor microseconds a line");
    bench_print_samples(m, 1e6);
    for (size_t i = 1; i < m.size(); ++i) bench_print_ratio(m[i], m[0]);
    if (failures) printf("  %d drains failed\n", failures);
    return failures ? 1 : 0;
}

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    bench_pin(0);
    std::string state = state_home(dir);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    int status = measure(dir, "pinned");
    status |= measure_drain(dir, "pinned");
    bench_unpin();
    status |= measure(dir, "unpinned");
    status |= measure_drain(dir, "unpinned");
    if (state != dir) bench_remove_dir(state);
    bench_remove_dir(dir);
    return status;
}
