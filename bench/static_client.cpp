// static_client: the floors of bench_qsubmit: a statically linked program that makes the one
// round trip a QSUBMIT run begins with (the presence probe, AX 2A57h, BP 5456h, ES 2000h) on
// $TALVANE_SOCKET and ends; status 0 when the emulator answered present, else 1. With the
// argument "all" it makes, one after the other, the six round trips of `qsubmit /I "LET V1 =
// 1"` (the frames that run sends: two probes, the version block, command mode, the line,
// leaving command mode); status 0 when every one was answered.
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/intcall.h"

namespace {

// Magic "TVP1", version 1, flags 0, then AX BX CX DX SI DI BP ES FLAGS, capacity, length.
const uint8_t PROBE[30] = {'T', 'V', 'P', '1', 1, 0, 0, 0, 0x57, 0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x56, 0x54, 0, 0x20};

struct Frame {
    const char* bytes;
    size_t size;
};
#define FRAME(text) {text, sizeof text - 1}
const Frame RUN[] = {
    FRAME("TVP1\x01\x00\x00\x00\x57\x2a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x56\x54\x00\x20\x00\x00\x00\x00\x00\x00"),
    FRAME("TVP1\x01\x00\x00\x00\x57\x2a\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x56\x54\x00\x20\x00\x00\x00\x00\x00\x00"),
    FRAME("TVP1\x01\x00\x00\x00\x52\x2a\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x56\x54\x00\x20\x00\x00\x22\x00\x00\x00"),
    FRAME("TVP1\x01\x00\x00\x00\x52\x2a\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x56\x54\x00\x20\x00\x00\x00\x00\x00\x00"),
    FRAME("TVP1\x01\x00\x00\x00\x52\x2a\x00\x01\x06\x00\x00\x00\x00\x00\x00\x00\x56\x54\x00\x20\x00\x00\x00\x00\x0c\x00"
          "LET V1 = 1 \x00"),
    FRAME("TVP1\x01\x00\x00\x00\x52\x2a\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x56\x54\x00\x20\x00\x00\x00\x00\x00\x00"),
};
#undef FRAME

int64_t now_us() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

// The API client's look for an answer: none when held to one processor.
int spin_us() {
    cpu_set_t allowed;
    bool one = sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) <= 1;
    return one ? 0 : INT21_ANSWER_SPIN_US;
}

// Reads exactly `size` bytes, waiting as the API client waits: awake for the first
// microseconds of each receive (spin_us), then asleep in it.
bool read_all(int s, uint8_t* out, size_t size) {
    static const int spin = spin_us();
    size_t have = 0;
    while (have < size) {
        ssize_t r = -1;
        for (int64_t end = now_us() + spin; r < 0 && now_us() < end; sched_yield())
            r = recv(s, out + have, size - have, MSG_DONTWAIT);
        if (r < 0) r = read(s, out + have, size - have);
        if (r <= 0) return false;
        have += static_cast<size_t>(r);
    }
    return true;
}

// One round trip: the frame out, the answer's header and buffer back.
bool round_trip(int s, const void* frame, size_t size, uint8_t* answer) {
    if (write(s, frame, size) != static_cast<ssize_t>(size)) return false;
    if (!read_all(s, answer, 30) || memcmp(answer, "TVP1", 4) != 0) return false;
    size_t length = answer[28] | answer[29] << 8;
    return length <= 4096 && read_all(s, answer + 30, length);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = getenv("TALVANE_SOCKET");
    if (!path || strlen(path) >= sizeof(sockaddr_un::sun_path)) return 1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path, strlen(path) + 1);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) return 1;
    static uint8_t answer[30 + 4096];
    if (argc > 1 && strcmp(argv[1], "all") == 0) {
        for (const Frame& f : RUN)
            if (!round_trip(s, f.bytes, f.size, answer)) return 1;
        close(s);
        return 0;
    }
    if (!round_trip(s, PROBE, sizeof PROBE, answer)) return 1;
    close(s);
    return answer[8] == 0x54 && answer[9] == 0x4C ? 0 : 1;
}
