// bench_clients: the emulator's round trips a second under many clients at once. A closed
// loop: each of 1, 10, 100 and 1,000 client threads sends api_get_version on a connection of
// its own and sends the next as soon as its answer is back, for a fixed time; the same is
// done against the bare thread-per-connection server of bench_pingpong.h (the same frame
// bytes both ways, answers of the same size), interleaved round by round. Printed: round
// trips a second of each, and the ratio talvane / bare of each round (1.00x is the floor's
// rate). TVL_BENCH_JOURNAL=1 runs talvane with --journal (one line a request);
// TVL_BENCH_CLIENTS=n runs only the count n (for a profile of one load).
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "bench/bench_pingpong.h"
#include "bench/bench_talvane.h"
#include "bench/bench_util.h"
#include "platform/wire.h"

namespace {

constexpr int COUNTS[] = {1, 10, 100, 1000};
constexpr int MOST = 1000;
constexpr double BURST_S = 0.25;   // the closed loop's length a burst

// One frame of api_get_version as the client library sends it.
struct Request {
    uint8_t bytes[WIRE_HEADER_SIZE];
    size_t size = 0;
};

Request version_request() {
    WireFrame f{};
    f.regs = {api_ax(API_AH_PRIMARY, API_AL_CALL), 0, API_FN_GET_VERSION, 0, 0, 0, API_SIGNATURE, 0, 0};
    f.capacity = API_VERSION_BLOCK;
    Request r;
    r.size = wire_encode(f, r.bytes, sizeof r.bytes);
    return r;
}

// One answer frame on `fd`: its header, then the length it names.
bool read_answer(int fd, uint8_t* buf) {
    size_t have = 0;
    if (!bench_read_full(fd, buf, WIRE_HEADER_SIZE, 0, &have)) return false;
    size_t length = buf[28] | (buf[29] << 8);
    return bench_read_full(fd, buf, WIRE_HEADER_SIZE + length, have, &have);
}

// The clients of one server: `n` connections, each with a thread that waits for a burst's
// start, runs its loop until the burst's end and counts its round trips.
struct Clients {
    std::vector<int> fds;
    std::vector<std::thread> threads;
    std::atomic<int> generation{0};   // bumped to start a burst; -1 ends the threads
    std::atomic<bool> running{false};
    std::atomic<long> trips{0};
    std::atomic<int> idle{0};         // threads back from the last burst
    Request request;
};

void client_loop(Clients& c, int fd) {
    uint8_t buf[WIRE_MAX_FRAME];
    int seen = 0;
    for (;;) {
        c.generation.wait(seen);
        seen = c.generation.load();
        if (seen < 0) return;
        long n = 0;
        while (c.running.load(std::memory_order_relaxed)) {
            if (write(fd, c.request.bytes, c.request.size) != static_cast<ssize_t>(c.request.size) ||
                !read_answer(fd, buf))
                break;
            ++n;
        }
        c.trips += n;
        ++c.idle;
    }
}

bool clients_open(Clients* c, const std::string& sock, int n) {
    c->request = version_request();
    for (int i = 0; i < n; ++i) {
        int fd = wire_connect(sock.c_str());
        if (fd < 0) {
            fprintf(stderr, "bench_clients: connection %d to %s refused\n", i + 1, sock.c_str());
            return false;
        }
        c->fds.push_back(fd);
    }
    for (int fd : c->fds) c->threads.emplace_back(client_loop, std::ref(*c), fd);
    return true;
}

void clients_close(Clients* c) {
    c->generation = -1;
    c->generation.notify_all();
    for (auto& t : c->threads) t.join();
    for (int fd : c->fds) close(fd);
    c->threads.clear();
    c->fds.clear();
}

// Round trips a second of one burst of every client of `c`.
double burst(Clients& c) {
    c.trips = 0;
    c.idle = 0;
    c.running = true;
    auto t0 = BenchClock::now();
    ++c.generation;
    c.generation.notify_all();
    std::this_thread::sleep_for(std::chrono::duration<double>(BURST_S));
    c.running = false;
    while (c.idle.load() < static_cast<int>(c.threads.size())) std::this_thread::yield();
    return static_cast<double>(c.trips.load()) / bench_seconds_since(t0);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    // Unpinned: many clients want the CPUs the machine gives (taskset to hold it to fewer).
    bench_unpin();
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    rlim_t want = 2 * MOST + 64;
    if (r.rlim_max < want) {
        fprintf(stderr, "bench_clients: the descriptor limit %lu is below %lu\n",
                static_cast<unsigned long>(r.rlim_max), static_cast<unsigned long>(want));
        return 2;
    }
    r.rlim_cur = want;
    setrlimit(RLIMIT_NOFILE, &r);
    std::string dir = bench_temp_dir();
    const char* jr = getenv("TVL_BENCH_JOURNAL");
    bool journal = jr && *jr && strcmp(jr, "0") != 0;
    pid_t talvane = bench_start_talvane(dir, "api.sock", journal ? "journal.log" : nullptr);
    BenchBare bare;
    if (talvane < 0 || !bench_bare_start(&bare, dir + "/bare.sock")) {
        fprintf(stderr, "bench_clients: talvane or the bare server could not be started\n");
        bench_stop_talvane(talvane);
        bench_remove_dir(dir);
        return 2;
    }
    printf("api_get_version in a closed loop, %.2f s a burst, talvane %s the journal\n", BURST_S,
           journal ? "with" : "without");
    bench_print_cpus();
    int status = 0;
    const char* only = getenv("TVL_BENCH_CLIENTS");
    for (int n : COUNTS) {
        if (only && *only && atoi(only) != n) continue;
        Clients to_talvane, to_bare;
        if (!clients_open(&to_talvane, dir + "/api.sock", n) || !clients_open(&to_bare, bare.path, n)) {
            status = 2;
            clients_close(&to_talvane);
            clients_close(&to_bare);
            break;
        }
        std::vector<BenchMeasure> m = {
            {"bare thread-per-connection server", [&] { return burst(to_bare); }, {}},
            {"talvane", [&] { return burst(to_talvane); }, {}},
        };
        bench_interleave(m, bench_rounds(), 1);
        printf("%d client%s\n", n, n == 1 ? "" : "s");
        printf("  %-50s %9s %9s %9s\n", "round trips a second", "min", "median", "max");
        bench_print_samples(m, 1);
        bench_print_ratio(m[1], m[0]);
        fflush(stdout);
        clients_close(&to_talvane);
        clients_close(&to_bare);
    }
    bench_bare_stop(&bare);
    bench_stop_talvane(talvane);
    bench_remove_dir(dir);
    return status;
}
