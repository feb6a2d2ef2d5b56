// bench_frames: a `tvldebug --dap` or `tvldebug --lsp` on pipes, as an editor talks to it:
// Content-Length frames written and read back. The client does no more than an editor must
// to follow the exchange -- it frames the messages and looks for what it waits for (no JSON
// parse of its own), so that its parsing does not count as the server's time.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_util.h"

struct BenchPeer {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string pending;
};

// Starts `tvldebug OPTION` with its standard input and output on pipes, its errors dropped.
inline bool bench_peer_start(BenchPeer& p, const char* option) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    fflush(stdout);
    p.pid = fork();
    if (p.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        execl(TVL_BENCH_TVLDEBUG, "tvldebug", option, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    p.to = in[1];
    p.from = out[0];
    return p.pid > 0;
}

// Frames and writes one message body.
inline void bench_peer_send(BenchPeer& p, const std::string& body) {
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t at = 0; at < frame.size();) {
        ssize_t n = write(p.to, frame.data() + at, frame.size() - at);
        if (n <= 0) {
            perror("bench: write");
            return;
        }
        at += static_cast<size_t>(n);
    }
}

// The next message's body, "" when the peer went away. The header is looked for once; a
// long body is then read to its length without searching it again.
inline std::string bench_peer_receive(BenchPeer& p) {
    size_t end = std::string::npos, length = 0;
    for (;;) {
        if (end == std::string::npos && (end = p.pending.find("\r\n\r\n")) != std::string::npos)
            length = std::stoul(p.pending.substr(p.pending.find(':') + 1, end));
        if (end != std::string::npos && p.pending.size() >= end + 4 + length) {
            std::string m = p.pending.substr(end + 4, length);
            p.pending.erase(0, end + 4 + length);
            return m;
        }
        char buf[65536];
        ssize_t n = read(p.from, buf, sizeof buf);
        if (n <= 0) return "";
        p.pending.append(buf, static_cast<size_t>(n));
    }
}

// Reads DAP messages until the response to `command` (null: none) and, with `event`, that
// event have come; false when the channel ends or the response is a failure.
inline bool bench_dap_await(BenchPeer& p, const char* command, const char* event) {
    bool answered = command == nullptr, seen = event == nullptr;
    std::string want_command = command ? std::string("\"command\":\"") + command + "\"" : "";
    std::string want_event = event ? std::string("\"event\":\"") + event + "\"" : "";
    while (!answered || !seen) {
        std::string m = bench_peer_receive(p);
        if (m.empty()) return false;
        bool response = m.find("\"type\":\"response\"") != std::string::npos;
        if (response && command && m.find(want_command) != std::string::npos) {
            if (m.find("\"success\":true") == std::string::npos) return false;
            answered = true;
        }
        if (!response && event && m.find(want_event) != std::string::npos) seen = true;
    }
    return true;
}

// Ends a DAP session as an editor does: disconnect, its answer, the adapter's end.
inline void bench_dap_end(BenchPeer& p, int seq) {
    bench_peer_send(p, "{\"seq\":" + std::to_string(seq) + ",\"type\":\"request\",\"command\":\"disconnect\",\"arguments\":{}}");
    bench_dap_await(p, "disconnect", nullptr);
    close(p.to);
    waitpid(p.pid, nullptr, 0);
}
