// bench_pingpong: the floor of an API round trip: the same frame sizes over a Unix stream
// socket to another process that does nothing but answer, one write and one read on each
// side (four system calls a round trip).
#pragma once
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_util.h"
#include "platform/wire.h"

struct BenchBare {
    pid_t server = -1;
    int fd = -1;
    std::string path;
};

inline bool bench_read_full(int fd, uint8_t* p, size_t want, size_t have, size_t* got) {
    while (have < want) {
        ssize_t r = read(fd, p + have, WIRE_MAX_FRAME - have);
        if (r <= 0) return false;
        have += static_cast<size_t>(r);
    }
    *got = have;
    return true;
}

// The server: for each request (a frame header and `length` bytes) answers at once with the
// header, `length` set to the request's capacity and that many zero bytes, AX 0: a valid
// answer frame of the size the emulator would send.
inline void bench_bare_serve_one(int c) {
    static thread_local uint8_t in[WIRE_MAX_FRAME], out[WIRE_MAX_FRAME];
    size_t have = 0;
    while (bench_read_full(c, in, WIRE_HEADER_SIZE, have, &have)) {
        size_t length = in[28] | (in[29] << 8), capacity = in[26] | (in[27] << 8);
        if (length > WIRE_MAX_BUFFER || capacity > WIRE_MAX_BUFFER) break;
        size_t frame = WIRE_HEADER_SIZE + length;
        if (!bench_read_full(c, in, frame, have, &have)) break;
        memcpy(out, in, WIRE_HEADER_SIZE);
        out[8] = out[9] = 0;
        out[26] = out[27] = 0;
        out[28] = static_cast<uint8_t>(capacity);
        out[29] = static_cast<uint8_t>(capacity >> 8);
        memset(out + WIRE_HEADER_SIZE, 0, capacity);
        if (write(c, out, WIRE_HEADER_SIZE + capacity) <= 0) break;
        memmove(in, in + frame, have - frame);
        have -= frame;
    }
    close(c);
}

// Serves every connection on a thread of its own.
inline void bench_bare_serve(int listener) {
    for (;;) {
        int c = accept(listener, nullptr, nullptr);
        if (c >= 0) std::thread(bench_bare_serve_one, c).detach();
    }
}

// Starts the server on `path` in a child process and connects to it.
inline bool bench_bare_start(BenchBare* b, const std::string& path) {
    b->path = path;
    int l = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(l, 4) != 0) {
        perror("bench: listen");
        return false;
    }
    fflush(stdout);
    b->server = fork();
    if (b->server == 0) {
        bench_pin(1);
        bench_bare_serve(l);
        _exit(0);
    }
    close(l);
    b->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return b->server > 0 && b->fd >= 0 &&
           connect(b->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

inline void bench_bare_stop(BenchBare* b) {
    if (b->fd >= 0) close(b->fd);
    if (b->server > 0) {
        kill(b->server, SIGTERM);
        waitpid(b->server, nullptr, 0);
    }
    unlink(b->path.c_str());
    b->fd = -1;
    b->server = -1;
}

// A request frame header with `length` bytes after it and room for `capacity` back.
inline size_t bench_bare_frame(uint8_t* frame, size_t length, size_t capacity) {
    memset(frame, 0, WIRE_HEADER_SIZE + length);
    const uint8_t magic[8] = {'T', 'V', 'P', '1', 1, 0, 0, 0};
    memcpy(frame, magic, sizeof magic);
    frame[20] = API_SIGNATURE & 0xFF;
    frame[21] = API_SIGNATURE >> 8;
    frame[26] = static_cast<uint8_t>(capacity);
    frame[27] = static_cast<uint8_t>(capacity >> 8);
    frame[28] = static_cast<uint8_t>(length);
    frame[29] = static_cast<uint8_t>(length >> 8);
    return WIRE_HEADER_SIZE + length;
}

// One round trip: the frame out in one write, the answer of `answer` bytes back.
inline bool bench_bare_round_trip(const BenchBare& b, const uint8_t* frame, size_t size,
                                  size_t answer) {
    static uint8_t in[WIRE_MAX_FRAME];
    if (write(b.fd, frame, size) != static_cast<ssize_t>(size)) return false;
    size_t got = 0;
    return bench_read_full(b.fd, in, answer, 0, &got);
}
