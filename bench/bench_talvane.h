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

// Starts talvane and waits until it answers; its pid, or -1.
inline pid_t bench_start_talvane(const std::string& dir) {
    std::string sock = dir + "/api.sock";
    std::string talvane = bench_exe_dir() + "/talvane";
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        execl(talvane.c_str(), "talvane", "--foreground", "--socket", sock.c_str(), "/W",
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

// A fresh private directory.
inline std::string bench_temp_dir() {
    char templ[] = "/tmp/tvlbench-XXXXXX";
    if (!mkdtemp(templ)) return "";
    return templ;
}

inline void bench_remove_dir(const std::string& dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "bench: cannot remove %s\n", dir.c_str());
}

// Writes `name` in `dir` with `lines` lines "LET V1 = <n>" and starts talvane for it; the
// talvane's pid, or -1 after saying why (the directory is removed then).
inline pid_t bench_let_script_and_talvane(const std::string& dir, const char* name, int lines,
                                          std::string* script) {
    *script = dir + "/" + name;
    FILE* f = fopen(script->c_str(), "w");
    if (!f) return -1;
    for (int i = 1; i <= lines; ++i) fprintf(f, "LET V1 = %d\n", i);
    fclose(f);
    pid_t talvane = bench_start_talvane(dir);
    if (talvane < 0) {
        fprintf(stderr, "bench: talvane could not be started from %s\n", bench_exe_dir().c_str());
        bench_remove_dir(dir);
    }
    return talvane;
}
