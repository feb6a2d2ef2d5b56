// bench_connections: what held connections cost the emulator. Opens 1000 client connections
// to a private talvane and holds them (each served once, so its thread is up), then reports
// the emulator's memory and threads with none and with all of them held, and the round
// trip of api_get_version on one more connection meanwhile (interleaved with the same
// round trip when none are held, min / median / max of the ratio). A stress target, not a
// timed test.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_talvane.h"
#include "platform/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int HELD = 1000;
constexpr int ROUNDS = 2000;   // round trips a sample
constexpr int SAMPLES = 11;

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
    f.regs = {0x2A57, 0, 0, 0, 0, 0, API_SIGNATURE, 0, 0};
    return wire_send(fd, f, -1) && wire_recv(fd, &f, nullptr, 10000) && f.regs.ax == API_PRESENCE_REPLY;
}

double round_trip_us() {
    uint8_t block[API_VERSION_BLOCK];
    auto t0 = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) api_get_version(block);
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / ROUNDS;
}

}  // namespace

int main() {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_max < HELD + 64) {
        fprintf(stderr, "bench: the descriptor limit %lu is below %d\n",
                static_cast<unsigned long>(r.rlim_max), HELD + 64);
        return 2;
    }
    r.rlim_cur = HELD + 64;
    setrlimit(RLIMIT_NOFILE, &r);
    std::string dir = bench_temp_dir();
    pid_t talvane = bench_start_talvane(dir);
    if (talvane < 0) {
        fprintf(stderr, "bench: talvane could not be started from %s\n", bench_exe_dir().c_str());
        bench_remove_dir(dir);
        return 2;
    }
    std::string sock = dir + "/api.sock";
    uint8_t block[API_VERSION_BLOCK];
    for (int i = 0; i < 1000; ++i) api_get_version(block);
    long rss_idle = status_field(talvane, "VmRSS:"), threads_idle = status_field(talvane, "Threads:");

    std::vector<double> idle, held_us, ratios;
    std::vector<int> held;
    auto open_all = [&] {
        auto t0 = Clock::now();
        for (int i = 0; i < HELD; ++i) {
            int fd = wire_connect(sock.c_str());
            if (fd < 0 || !probe(fd)) {
                fprintf(stderr, "bench: connection %d refused\n", i + 1);
                break;
            }
            held.push_back(fd);
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    auto close_all = [&] {
        for (int fd : held) close(fd);
        held.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // their threads end
    };
    double open_ms = 0;
    long rss_held = 0, threads_held = 0;
    for (int s = 0; s < SAMPLES; ++s) {
        double a = round_trip_us();
        open_ms = open_all();
        rss_held = status_field(talvane, "VmRSS:");
        threads_held = status_field(talvane, "Threads:");
        double b = round_trip_us();
        close_all();
        idle.push_back(a);
        held_us.push_back(b);
        ratios.push_back(b / a);
    }
    auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char text[96];
        snprintf(text, sizeof text, "%.2f / %.2f / %.2f", v.front(), v[v.size() / 2], v.back());
        return std::string(text);
    };
    printf("talvane holding %d connections (%d samples, %d round trips each)\n", HELD, SAMPLES, ROUNDS);
    printf("  memory (VmRSS)       idle %6ld KiB   held %6ld KiB   %.1f KiB a connection\n", rss_idle,
           rss_held, static_cast<double>(rss_held - rss_idle) / HELD);
    printf("  threads              idle %6ld       held %6ld\n", threads_idle, threads_held);
    printf("  opening them         %.1f ms (connect and one probe each)\n", open_ms);
    printf("  api_get_version us   idle %s   held %s   (min / median / max)\n", stats(idle).c_str(),
           stats(held_us).c_str());
    printf("  held / idle ratio    %s\n", stats(ratios).c_str());
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return 0;
}
