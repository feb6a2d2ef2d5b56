// bench_api_roundtrip: what one API request costs. api_get_version against a private
// talvane, with and without its journal, against the floor: a bare ping-pong of the same
// frame sizes with another process (bench_pingpong.h). Every round takes one sample of each,
// in rotating order; the ratios are those of samples of the same round.
#include <cstdio>
#include <string>

#include "api/api.h"
#include "bench/bench_pingpong.h"
#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "platform/intcall.h"
#include "platform/wire.h"

namespace {

constexpr int CALLS = 200;    // round trips a burst
constexpr int WARM_CALLS = 20;
constexpr int BURSTS = 15;   // bursts a round

// CALLS calls of api_get_version on the socket `sock`, after a fresh connection and a few
// calls to warm it; seconds.
double library_sample(const std::string& sock) {
    setenv("TALVANE_SOCKET", sock.c_str(), 1);
    int21_disconnect();
    api_reset_state();
    uint8_t block[API_VERSION_BLOCK];
    for (int i = 0; i < WARM_CALLS; ++i) api_get_version(block);
    auto t0 = BenchClock::now();
    for (int i = 0; i < CALLS; ++i) api_get_version(block);
    double s = bench_seconds_since(t0);
    int21_disconnect();
    return s;
}

double bare_sample(const BenchBare& bare) {
    uint8_t frame[WIRE_HEADER_SIZE];
    size_t size = bench_bare_frame(frame, 0, API_VERSION_BLOCK);
    for (int i = 0; i < WARM_CALLS; ++i)
        bench_bare_round_trip(bare, frame, size, WIRE_HEADER_SIZE + API_VERSION_BLOCK);
    auto t0 = BenchClock::now();
    for (int i = 0; i < CALLS; ++i)
        if (!bench_bare_round_trip(bare, frame, size, WIRE_HEADER_SIZE + API_VERSION_BLOCK))
            return 0;
    return bench_seconds_since(t0);
}

}  // namespace

int main() {
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    bench_pin(0);
    pid_t plain = bench_start_talvane(dir, "t.sock");
    pid_t journaled = bench_start_talvane(dir, "j.sock", "journal.log");
    BenchBare bare;
    if (plain < 0 || journaled < 0 || !bench_bare_start(&bare, dir + "/bare.sock")) {
        fprintf(stderr, "bench_api_roundtrip: %s or the bare server could not be started\n",
                TVL_BENCH_TALVANE);
        bench_stop_talvane(plain);
        bench_stop_talvane(journaled);
        bench_bare_stop(&bare);
        bench_remove_dir(dir);
        return 1;
    }

    std::vector<BenchMeasure> m = {
        {"bare ping-pong", [&] { return bare_sample(bare); }, {}},
        {"talvane", [&] { return library_sample(dir + "/t.sock"); }, {}},
        {"talvane --journal", [&] { return library_sample(dir + "/j.sock"); }, {}},
        {"library, bare server", [&] { return library_sample(dir + "/bare.sock"); },
         {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, BURSTS);

    printf("api_get_version round trip (%zu / %zu bytes), %d rounds of %d bursts of %d calls\n",
           WIRE_HEADER_SIZE, WIRE_HEADER_SIZE + API_VERSION_BLOCK, rounds, BURSTS, CALLS);
    bench_print_header("microseconds a call");
    bench_print_samples(m, 1e6 / CALLS);
    bench_print_ratio(m[1], m[0]);
    bench_print_ratio(m[2], m[0]);
    bench_print_ratio(m[3], m[0]);

    bench_stop_talvane(plain);
    bench_stop_talvane(journaled);
    bench_bare_stop(&bare);
    bench_remove_dir(dir);
    return 0;
}
