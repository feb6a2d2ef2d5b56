// bench_replay: the replay host at once (the cost of matching what is sent and delivering the
// answers), at the recorded pace and twice as fast (the replay's time against the host's
// recorded answer times, divided by the speed: pace_ratio 1.0 is exact), and the recorder's
// cost for a host that echoes key by key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_talvane.h"
#include "talvane/host.h"
#include "talvane/host_internal.h"
#include "talvane/host_record.h"

constexpr int EXCHANGES = 40;       // commands in the synthetic session
constexpr int GAP_MS = 25;          // recorded time from a command to its answer

// A session of EXCHANGES commands, each answered by its echo, three lines and the prompt
// GAP_MS later; the recorded duration in `*recorded_ms`.
static std::string synthetic_recording(int64_t* recorded_ms) {
    std::string rec = "talvane-recording 1\n0.000 open \"builtin\"\n";
    int64_t t = 0;
    char line[160];
    for (int i = 0; i < EXCHANGES; ++i) {
        t += 5;
        snprintf(line, sizeof line, "%lld.%03lld send \"LISTF F%d\\r\"\n", static_cast<long long>(t / 1000),
                 static_cast<long long>(t % 1000), i);
        rec += line;
        t += GAP_MS;
        for (const char* text : {"LISTF F%d\\r\\n", "FILENAME\\r\\n", "F%d        DATA2     LOGON\\r\\n", ":\\x11"}) {
            char piece[80];
            snprintf(piece, sizeof piece, text, i);
            snprintf(line, sizeof line, "%lld.%03lld recv \"%s\"\n", static_cast<long long>(t / 1000),
                     static_cast<long long>(t % 1000), piece);
            rec += line;
        }
    }
    *recorded_ms = t;
    return rec;
}

// Plays the whole session once: each command sent, its answer read up to the prompt.
static bool play_session(const std::string& path) {
    std::string error;
    if (!host_open(("replay:" + path).c_str(), &error)) return false;
    char ended = 0;
    std::string part;
    for (int i = 0; i < EXCHANGES; ++i) {
        if (!host_send("LISTF F" + std::to_string(i) + "\r")) return false;
        do {
            if (!host_read(&part, "\x11", 4096, 5000, &ended)) return false;
        } while (ended != '\x11');
    }
    host_close();
    return true;
}

static void replay_at(benchmark::State& state, double speed) {
    std::string dir = bench_temp_dir();
    std::string path = dir + "/session.rec";
    int64_t recorded_ms = 0;
    FILE* f = fopen(path.c_str(), "w");
    std::string rec = synthetic_recording(&recorded_ms);
    fwrite(rec.data(), 1, rec.size(), f);
    fclose(f);
    double ratio_sum = 0;
    for (auto _ : state) {
        replay_configure(speed, false);
        auto start = std::chrono::steady_clock::now();
        if (!play_session(path)) state.SkipWithError("the replay diverged or failed");
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The pace counts from the client's own sends, so only the host's time is replayed.
        if (speed > 0) ratio_sum += ms / (EXCHANGES * GAP_MS / speed);
    }
    state.SetItemsProcessed(state.iterations() * EXCHANGES);
    if (speed > 0) state.counters["pace_ratio"] = ratio_sum / static_cast<double>(state.iterations());
    state.counters["recorded_ms"] = static_cast<double>(recorded_ms);
    bench_remove_dir(dir);
}

static void BM_ReplayAtOnce(benchmark::State& state) { replay_at(state, 0); }
static void BM_ReplayRecordedPace(benchmark::State& state) { replay_at(state, 1); }
static void BM_ReplayTwiceAsFast(benchmark::State& state) { replay_at(state, 2); }

// The recorder for a host that echoes an 80-character line key by key (joined in place).
static void BM_RecordKeyByKeyEcho(benchmark::State& state) {
    std::string dir = bench_temp_dir();
    std::string error;
    if (!record_start(dir + "/echo.rec", &error)) state.SkipWithError(error.c_str());
    record_link_opened("builtin");
    std::string line(80, 'x');
    for (auto _ : state) {
        for (char c : line) record_received(&c, 1);
        record_received("\r\n", 2);
    }
    state.SetBytesProcessed(state.iterations() * 82);
    record_stop();
    bench_remove_dir(dir);
}

BENCHMARK(BM_ReplayAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayRecordedPace)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplayTwiceAsFast)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordKeyByKeyEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
