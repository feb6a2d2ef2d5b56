// bench_connections: what held connections cost the emulator. Opens 1000 client connections
// to a private talvane and holds them (each served once, so that its thread is up), and
// reports the emulator's memory and threads with none and with all of them held, and the
// round trip of api_get_version on one more connection, none held and all held, each
// interleaved with the bare ping-pong of the same frame (bench_pingpong.h). A stress
// target, not a timed test.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_pingpong.h"
#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "platform/wire.h"

namespace {

constexpr int HELD = 1000;
constexpr int CALLS = 1000;   // round trips a burst
constexpr int BURSTS = 3;

long status_field(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return atol(line.c_str() + n + 1);
    return -1;
}

// One presence probe on `fd`: the emulator has a thread serving it afterwards.
bool probe(int fd) {
    WireFrame f{};
    f.regs = {api_ax(API_AH_PRIMARY, API_AL_PROBE), 0, 0, 0, 0, 0, API_SIGNATURE, 0, 0};
    return wire_send(fd, f, -1) && wire_recv(fd, &f, nullptr, 10000) && f.regs.ax == API_PRESENCE_REPLY;
}

double talvane_burst() {
    uint8_t block[API_VERSION_BLOCK];
    auto t0 = BenchClock::now();
    for (int i = 0; i < CALLS; ++i) api_get_version(block);
    return bench_seconds_since(t0);
}

double bare_burst(const BenchBare& bare) {
    uint8_t frame[WIRE_MAX_FRAME];
    size_t size = bench_bare_frame(frame, 0, API_VERSION_BLOCK);
    auto t0 = BenchClock::now();
    for (int i = 0; i < CALLS; ++i)
        bench_bare_round_trip(bare, frame, size, WIRE_HEADER_SIZE + API_VERSION_BLOCK);
    return bench_seconds_since(t0);
}

void round_trips(const char* when, const BenchBare& bare) {
    std::vector<BenchMeasure> m = {
        {"bare ping-pong", [&] { return bare_burst(bare); }, {}},
        {"talvane", talvane_burst, {}},
    };
    bench_interleave(m, bench_rounds(), BURSTS);
    printf("api_get_version, %s, %d calls a burst, median of %d bursts a round\n", when, CALLS, BURSTS);
    bench_print_header("microseconds a call");
    bench_print_samples(m, 1e6 / CALLS);
    bench_print_ratio(m[1], m[0]);
}

}  // namespace

int main() {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_max < HELD + 64) {
        fprintf(stderr, "bench_connections: the descriptor limit %lu is below %d\n",
                static_cast<unsigned long>(r.rlim_max), HELD + 64);
        return 2;
    }
    r.rlim_cur = HELD + 64;
    setrlimit(RLIMIT_NOFILE, &r);
    std::string dir = bench_temp_dir();
    bench_pin(0);
    pid_t talvane = bench_start_talvane(dir);
    BenchBare bare;
    if (talvane < 0 || !bench_bare_start(&bare, dir + "/bare.sock")) {
        fprintf(stderr, "bench_connections: talvane or the bare server could not be started\n");
        bench_stop_talvane(talvane);
        bench_remove_dir(dir);
        return 2;
    }
    round_trips("no other connection", bare);
    long rss_idle = status_field(talvane, "VmRSS:"), threads_idle = status_field(talvane, "Threads:");

    std::string sock = dir + "/api.sock";
    std::vector<int> held;
    auto t0 = BenchClock::now();
    for (int i = 0; i < HELD; ++i) {
        int fd = wire_connect(sock.c_str());
        if (fd < 0 || !probe(fd)) {
            fprintf(stderr, "bench_connections: connection %d refused\n", i + 1);
            break;
        }
        held.push_back(fd);
    }
    double open_s = bench_seconds_since(t0);
    long rss_held = status_field(talvane, "VmRSS:"), threads_held = status_field(talvane, "Threads:");
    round_trips("1000 connections held", bare);

    printf("talvane holding %zu connections\n", held.size());
    printf("  memory (VmRSS)   none %7ld KiB   held %7ld KiB   %.1f KiB a connection\n", rss_idle,
           rss_held, held.empty() ? 0.0 : static_cast<double>(rss_held - rss_idle) / static_cast<double>(held.size()));
    printf("  threads          none %7ld       held %7ld\n", threads_idle, threads_held);
    printf("  opening them     %.0f ms (connect and one probe each)\n", open_s * 1e3);
    for (int fd : held) close(fd);
    bench_bare_stop(&bare);
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return 0;
}
