#!/usr/bin/env bash
# Builds every program and runs every test. BUILD_DIR picks the build folder (default
# build); TVL_BUILD_TYPE the CMake build type (default RelWithDebInfo); TVL_SANITIZE=1 builds
# with AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors here (TVL_WERROR=0
# turns that off for a compiler that warns of more).
# Arguments go to ctest (`bash tests/run-all.sh -LE slow` is the quick loop). TVL_JOBS caps
# the parallel jobs of the build and the tests (default: every core). TVL_TARGETS names the
# ninja targets to build (default: all), for a focused loop with ctest's -R:
# `TVL_TARGETS=tests/api/all bash tests/run-all.sh -R '^Sockpath'`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
jobs=${TVL_JOBS:-$(nproc)}
# The tests and benchmarks are switched on explicitly: a build folder configured without them
# (-DTVL_TESTS=OFF stays in its cache) would otherwise run the test programs of an older
# build. Of two settings of one variable the later counts.
flags=(-DCMAKE_BUILD_TYPE="${TVL_BUILD_TYPE:-RelWithDebInfo}" -DTVL_TESTS=ON -DTVL_BENCH=ON)
if [ "${TVL_WERROR:-1}" = 1 ]; then flags+=(-DTVL_WERROR=ON); else flags+=(-DTVL_WERROR=OFF); fi
if [ "${TVL_SANITIZE:-0}" = 1 ]; then
  flags+=(-DTVL_SANITIZE=ON -DTVL_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
# shellcheck disable=SC2086 # TVL_TARGETS is a list of targets
ninja -C "$build" -j "$jobs" ${TVL_TARGETS:-}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@"
