// bench_talvane: a private talvane for the debugger benchmarks, started from the build
// directory on a socket in `dir` and served to this process through TALVANE_SOCKET.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "api/api.h"
#include "bench/bench_util.h"
#include "platform/intcall.h"

// Starts talvane on `dir`/`name` (with its journal in `journal` unless that is null) and
// waits until it answers; its pid, or -1. TALVANE_SOCKET names its socket afterwards.
inline pid_t bench_start_talvane(const std::string& dir, const char* name = "api.sock",
                                 const char* journal = nullptr) {
    std::string sock = dir + "/" + name;
    std::string jpath = journal ? dir + "/" + journal : "";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        bench_pin(1);
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        if (journal)
            execl(TVL_BENCH_TALVANE, "talvane", "--foreground", "--socket", sock.c_str(),
                  "--journal", jpath.c_str(), "/W", static_cast<char*>(nullptr));
        else
            execl(TVL_BENCH_TALVANE, "talvane", "--foreground", "--socket", sock.c_str(), "/W",
                  static_cast<char*>(nullptr));
        _exit(127);
    }
    setenv("TALVANE_SOCKET", sock.c_str(), 1);
    uint8_t block[API_VERSION_BLOCK];
    for (int i = 0; i < 500; ++i) {
        api_reset_state();
        if (api_get_version(block) == 0) {
            int21_disconnect();
            api_reset_state();
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline void bench_stop_talvane(pid_t pid) {
    int21_disconnect();
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Makes a private directory `*dir`, pins this process (bench_pin), writes `name` there with
// `lines` lines "LET V1 = <n>" and starts talvane for it; the talvane's pid, or -1 after
// saying why (the directory is removed then).
inline pid_t bench_let_script_and_talvane(std::string* dir, const char* name, int lines,
                                          std::string* script) {
    *dir = bench_temp_dir();
    if (dir->empty()) return -1;
    bench_pin(0);
    *script = *dir + "/" + name;
    FILE* f = fopen(script->c_str(), "w");
    if (!f) return -1;
    for (int i = 1; i <= lines; ++i) fprintf(f, "LET V1 = %d\n", i);
    fclose(f);
    pid_t talvane = bench_start_talvane(*dir);
    if (talvane < 0) {
        fprintf(stderr, "bench: %s could not be started\n", TVL_BENCH_TALVANE);
        bench_remove_dir(*dir);
    }
    return talvane;
}
