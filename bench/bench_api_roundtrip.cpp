// bench_api_roundtrip: what one API request costs. Times api_get_version against a private
// talvane (with and without its journal), against the same frames over a Unix socket to
// an in-process thread (transport and codec), and against a bare ping-pong of the same
// byte counts with plain read and write (the floor).
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_util.h"

#include "api/api.h"
#include "platform/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 20000;
constexpr size_t REQUEST_BYTES = WIRE_HEADER_SIZE;                     // get_version asks...
constexpr size_t ANSWER_BYTES = WIRE_HEADER_SIZE + API_VERSION_BLOCK;  // ...and gets 34 bytes

int listen_on(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
        perror("bench: listen");
        exit(2);
    }
    return s;
}

bool read_all(int fd, uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = write(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

double per_call_us(Clock::time_point start, int rounds) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

void echo_bare(int l) {
    int c = accept(l, nullptr, nullptr);
    uint8_t in[REQUEST_BYTES], out[ANSWER_BYTES] = {};
    while (read_all(c, in, sizeof in) && write_all(c, out, sizeof out)) {
    }
    close(c);
}

// The floor: the same byte counts with one write and one read on each side, answered by a
// thread of this process or, like talvane, by another process.
double bare_ping_pong(const std::string& path, bool other_process) {
    int l = listen_on(path);
    std::thread server;
    pid_t child = -1;
    if (other_process) {
        child = fork();
        if (child == 0) {
            echo_bare(l);
            _exit(0);
        }
    } else {
        server = std::thread(echo_bare, l);
    }
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) exit(2);
    uint8_t req[REQUEST_BYTES] = {}, ans[ANSWER_BYTES];
    for (int i = 0; i < 1000; ++i) write_all(s, req, sizeof req), read_all(s, ans, sizeof ans);
    auto t0 = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        write_all(s, req, sizeof req);
        read_all(s, ans, sizeof ans);
    }
    double us = per_call_us(t0, ROUNDS);
    close(s);
    if (server.joinable()) server.join();
    if (child > 0) waitpid(child, nullptr, 0);
    close(l);
    return us;
}

// The client library over the socket to a thread that answers like the emulator would.
double codec_echo(const std::string& path) {
    int l = listen_on(path);
    std::thread server([l] {
        int c = accept(l, nullptr, nullptr);
        static WireFrame f;
        int fd;
        while (wire_recv(c, &f, &fd, -1)) {
            f.regs.ax = reg_lo(f.regs.ax) == 0x57 ? API_PRESENCE_REPLY : 0;
            f.length = f.capacity < API_VERSION_BLOCK ? f.capacity : API_VERSION_BLOCK;
            f.capacity = 0;
            if (!wire_send(c, f, -1)) break;
        }
        close(c);
    });
    setenv("TALVANE_SOCKET", path.c_str(), 1);
    int21_disconnect();
    api_reset_state();
    uint8_t block[API_VERSION_BLOCK];
    for (int i = 0; i < 1000; ++i) api_get_version(block);
    auto t0 = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) api_get_version(block);
    double us = per_call_us(t0, ROUNDS);
    int21_disconnect();
    server.join();
    close(l);
    return us;
}

// api_get_version against a real talvane; -1 when it could not be started.
double against_talvane(const std::string& dir, bool journal) {
    std::string sock = dir + (journal ? "/j.sock" : "/t.sock");
    std::string talvane = bench_exe_dir() + "/talvane";
    std::string jpath = dir + "/journal.log";
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        if (journal)
            execl(talvane.c_str(), "talvane", "--foreground", "--socket", sock.c_str(),
                  "--journal", jpath.c_str(), "/W", static_cast<char*>(nullptr));
        else
            execl(talvane.c_str(), "talvane", "--foreground", "--socket", sock.c_str(), "/W",
                  static_cast<char*>(nullptr));
        _exit(127);
    }
    setenv("TALVANE_SOCKET", sock.c_str(), 1);
    int21_disconnect();
    uint8_t block[API_VERSION_BLOCK];
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        api_reset_state();
        up = api_get_version(block) == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double us = -1;
    if (up) {
        for (int i = 0; i < 1000; ++i) api_get_version(block);
        auto t0 = Clock::now();
        for (int i = 0; i < ROUNDS; ++i) api_get_version(block);
        us = per_call_us(t0, ROUNDS);
    }
    int21_disconnect();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return us;
}

}  // namespace

int main() {
    char templ[] = "/tmp/tvlbench-XXXXXX";
    if (!mkdtemp(templ)) return 2;
    std::string dir = templ;

    double bare = bare_ping_pong(dir + "/bare.sock", false);
    double bare_process = bare_ping_pong(dir + "/barep.sock", true);
    double codec = codec_echo(dir + "/codec.sock");
    double plain = against_talvane(dir, false);
    double journaled = against_talvane(dir, true);

    printf("api_get_version round trip, %d calls each (microseconds per call)\n", ROUNDS);
    printf("  bare Unix-socket ping-pong (%zu/%zu bytes)  %8.2f\n", REQUEST_BYTES, ANSWER_BYTES,
           bare);
    printf("  the same to another process               %8.2f   %.2fx bare\n", bare_process,
           bare_process / bare);
    printf("  client library to an echo thread          %8.2f   %.2fx bare\n", codec,
           codec / bare);
    if (plain > 0) {
        printf("  talvane                                   %8.2f   %.2fx bare\n", plain,
               plain / bare);
        printf("  talvane with --journal                    %8.2f   %.2fx bare\n", journaled,
               journaled / bare);
        printf("  talvane against the other-process floor   %8.2fx (journal %.2fx)\n",
               plain / bare_process, journaled / bare_process);
    } else {
        printf("  talvane: could not be started from %s\n", bench_exe_dir().c_str());
    }
    std::string cleanup = "rm -rf " + dir;
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
