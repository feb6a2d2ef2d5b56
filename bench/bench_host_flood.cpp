// bench_host_flood: a pty host that writes 10 MB of binary noise as fast as it can, (1) read
// through the link by nobody for a second and then drained by a script's reads, (2) shown on
// the emulator's screen drawn to a pseudo-terminal that a thread drains, against its floor:
// the terminal model alone, fed the same bytes in this process in the same pieces (4 KiB
// reads of the host's pseudo-terminal by a thread), with no link and no screen. Reports the
// delivery rate, the ratio of (2) to its floor, what the screen wrote (bytes, write calls,
// frames) and the peak memory of the process.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "talvane/host.h"
#include "talvane/host_internal.h"
#include "talvane/host_model.h"
#include "talvane/host_screen.h"
#include "talvane/options.h"
#include "talvane/queue.h"
#include "talvane/state.h"

constexpr size_t NOISE_BYTES = 10000000;
constexpr const char* DONE_MARK = "NOISE-DONE";
constexpr size_t HOST_READ = 4096;   // the link's reads of the host's terminal

// A field of a /proc/self file: status in KiB (VmRSS, VmHWM), io (syscw: the write calls of
// every thread of the process).
static long proc_field(const char* file, const char* field) {
    FILE* f = fopen(file, "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':') value = atol(line + n + 1);
    fclose(f);
    return value;
}
static long status_kib(const char* field) { return proc_field("/proc/self/status", field); }
static long io_field(const char* field) { return proc_field("/proc/self/io", field); }

static double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Until the model shows the host's last line (a millisecond a look, the same for both).
static void wait_for_mark(double limit_s) {
    auto start = std::chrono::steady_clock::now();
    while (host_model_text().find(DONE_MARK) == std::string::npos && seconds_since(start) < limit_s)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The floor: the host's command on a pseudo-terminal of its own, read by a thread in 4 KiB
// pieces that go straight to the model. Seconds until the model shows the last line.
static double model_alone(const std::string& command) {
    host_model_reset();
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int master = -1;
    fflush(stdout);
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return 0;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        char buf[HOST_READ];
        for (;;) {
            ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0) break;
            host_model_feed(buf, static_cast<size_t>(r));
        }
    });
    wait_for_mark(120);
    double s = seconds_since(start);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);   // ends the reader's read
    reader.join();
    return s;
}

struct Shown {
    size_t bytes = 0;   // drawn to the terminal
    long writes = 0;    // write calls of the process meanwhile: the screen's
};

// The emulator's path: the host link, and the screen shown on a pseudo-terminal that a
// thread drains. Seconds until the model shows the last line.
static double shown_on_screen(const std::string& command, Shown* shown) {
    host_model_reset();
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    std::string error;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 0;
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
    // The screen is up (its first frame drawn) before the host starts.
    while (drawn == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    long writes0 = io_field("syscw");
    size_t drawn0 = drawn;
    auto start = std::chrono::steady_clock::now();
    if (!host_open(("exec:" + command).c_str(), &error)) {
        fprintf(stderr, "bench_host_flood: %s\n", error.c_str());
        exit(1);
    }
    wait_for_mark(120);
    double s = seconds_since(start);
    shown->writes = io_field("syscw") - writes0;
    shown->bytes = drawn - drawn0;
    if (write(master, "\x1d", 1) != 1) exit(1);   // the hot key
    screen.join();
    stop = true;
    drain.join();
    host_close();
    close(master);
    close(slave);
    return s;
}

int main() {
    queue_init(2048);
    TalvaneOptions options;
    state_init(options);
    std::string error;
    std::string dir = bench_temp_dir();
    if (dir.empty()) return 2;
    bench_pin_two();
    // The same noise for every run: a file of pseudo-random bytes.
    {
        std::string noise(NOISE_BYTES, '\0');
        unsigned seed = 12345;
        for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        bench_write_text(dir + "/noise", noise);
    }
    long base_rss = status_kib("VmRSS");
    std::string command = "cat '" + dir + "/noise'; printf '\\r\\n" + DONE_MARK + "\\r\\n'; sleep 60";

    // 1. Nobody reads for a second: the host is held up, memory stays where it was.
    if (!host_open(("exec:" + command).c_str(), &error)) {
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
        if (piece.find(DONE_MARK) != std::string::npos) break;
    }
    double read_s = seconds_since(start);
    host_close();
    printf("unread, held up 1 s:  RSS %ld KiB -> %ld KiB (+%ld)\n", base_rss, held_rss, held_rss - base_rss);
    printf("read through the link: %zu bytes in %.2f s (%.1f MB/s), dropped %zu\n", total, read_s,
           total / read_s / 1e6, host_dropped_bytes());

    // 2. The same noise shown on the screen, against the model alone, rounds interleaved.
    std::vector<Shown> shown;
    std::vector<BenchMeasure> m = {
        {"the model alone", [&] { return model_alone(command); }, {}},
        {"shown on the screen", [&] {
             Shown one;
             double s = shown_on_screen(command, &one);
             shown.push_back(one);
             return s;
         }, {}},
    };
    int rounds = bench_rounds();
    bench_interleave(m, rounds, 1);
    printf("10 MB of noise from a pty host, %d rounds\n", rounds);
    printf("  %-50s %9s %9s %9s\n", "seconds", "min", "median", "max");
    bench_print_samples(m, 1);
    bench_print_ratio(m[1], m[0]);
    std::vector<double> bytes, writes;
    for (const Shown& x : shown) {
        bytes.push_back(static_cast<double>(x.bytes));
        writes.push_back(static_cast<double>(x.writes));
    }
    bench_print_stats("screen: bytes drawn to the terminal", bytes, 1, "");
    bench_print_stats("screen: write calls,", writes, 1, "");
    printf("peak RSS of the process: %ld KiB\n", status_kib("VmHWM"));
    bench_remove_dir(dir);
    return 0;
}
