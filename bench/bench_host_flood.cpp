// bench_host_flood: a pty host that writes 10 MB of binary noise as fast as it can, (1) read
// through the link by nobody for a second and then drained by a script's reads, (2) shown on
// the emulator's screen drawn to a pseudo-terminal that a thread drains. Reports the
// delivery rate, the bytes the screen wrote and the peak memory of the process.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "talvane/host.h"
#include "talvane/host_internal.h"
#include "talvane/host_model.h"
#include "talvane/host_screen.h"
#include "talvane/options.h"
#include "talvane/queue.h"
#include "talvane/state.h"

constexpr const char* NOISE_HOST = "exec:head -c 10000000 /dev/urandom; printf '\\r\\nNOISE-DONE\\r\\n'; sleep 60";

// A /proc/self/status field in KiB (VmRSS, VmHWM).
static long status_kib(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') value = atol(line + n + 1);
    fclose(f);
    return value;
}

static double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int main() {
    queue_init(2048);
    TalvaneOptions options;
    state_init(options);
    std::string error;
    long base_rss = status_kib("VmRSS");

    // 1. Nobody reads for a second: the host is held up, memory stays where it was.
    if (!host_open(NOISE_HOST, &error)) {
        fprintf(stderr, "bench_host_flood: %s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long held_rss = status_kib("VmRSS");
    auto start = std::chrono::steady_clock::now();
    size_t total = 0;
    std::string piece;
    char ended;
    while (host_read(&piece, "\x01", 4096, 5000, &ended)) {
        total += piece.size() + (ended ? 1 : 0);
        if (piece.find("NOISE-DONE") != std::string::npos) break;
    }
    double read_s = seconds_since(start);
    printf("unread, held up 1 s:  RSS %ld KiB -> %ld KiB (+%ld)\n", base_rss, held_rss, held_rss - base_rss);
    printf("read through the link: %zu bytes in %.2f s (%.1f MB/s), dropped %zu\n", total, read_s,
           total / read_s / 1e6, host_dropped_bytes());

    // 2. The same noise while the screen is shown on a drained pseudo-terminal.
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 1;
    if (!host_open(NOISE_HOST, &error)) return 1;
    std::atomic<bool> stop{false};
    std::atomic<size_t> drawn{0};
    std::thread drain([&] {
        char buf[65536];
        while (!stop) {
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t r = read(master, buf, sizeof buf);
            if (r > 0) drawn += static_cast<size_t>(r);
        }
    });
    std::thread screen([&] { screen_foreground(slave, false); });
    start = std::chrono::steady_clock::now();
    while (host_model_text().find("NOISE-DONE") == std::string::npos && seconds_since(start) < 120)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double shown_s = seconds_since(start);
    if (write(master, "\x1d", 1) != 1) return 1;   // the hot key
    screen.join();
    stop = true;
    drain.join();
    printf("shown on the screen:   10 MB in %.2f s, %zu bytes drawn to the terminal\n", shown_s, drawn.load());
    printf("peak RSS of the process: %ld KiB\n", status_kib("VmHWM"));
    host_close();
    close(master);
    close(slave);
    return 0;
}
