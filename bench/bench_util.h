// bench_util: small helpers shared by the benchmark programs.
#pragma once
#include <unistd.h>

#include <cstring>
#include <string>

// The folder of the programs the benchmarks time: the build's bin/ (TVL_BIN_DIR).
inline std::string bench_exe_dir() { return TVL_BIN_DIR; }
