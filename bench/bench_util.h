// bench_util: small helpers shared by the benchmark programs.
#pragma once
#include <unistd.h>

#include <cstring>
#include <string>

// The directory of the running benchmark: the programs it times are built beside it.
inline std::string bench_exe_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    char* slash = strrchr(buf, '/');
    if (slash) *slash = '\0';
    return buf;
}
