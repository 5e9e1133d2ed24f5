#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test through CTest. Arguments go
# to ctest, e.g. `-L kyv_core_tests` for one test program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Every include points to the same or an earlier folder (code/src/layers.txt).
bash tools/check-layers
build=build/test
# clang compiles the sanitizer build in about half of GCC's time, and line
# tables are all the debug information the sanitizers' reports print
# (docs/testing.md, "Build time").
# The libraries the game's frame spends its time in compile at -O1: the
# end-to-end tests' game runs take about half the processor time (docs/testing.md).
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DKYV_SANITIZE=ON -DKYV_DEBUG_INFO=lines -DKYV_BUILD_TESTS=ON -DKYV_BUILD_TOOLS=OFF \
  "-DKYV_DEBUG_OPTIMIZED=core;physics;scene;render;world;creatures" >/dev/null
cmake --build "$build" -j "$(nproc)"
# intercept_tls_get_addr=0: the leak checker's walk of dynamic TLS blocks
# (the Mesa driver's, once a GL test has loaded it) can read a stale range
# and crash the checker at exit, most often on two cores.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
