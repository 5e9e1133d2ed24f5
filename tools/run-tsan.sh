#!/usr/bin/env bash
# ThreadSanitizer run of the test suite; not part of CI (slow: the tests run
# several times slower than in the AddressSanitizer build).
#
# Configures build/tsan (KYV_SANITIZE_THREAD, RelWithDebInfo), builds it and
# runs every test through CTest with tools/tsan.supp, which names only system
# libraries (the graphics driver, OpenAL Soft, PulseAudio): every report in
# project code stays visible. The build runs the built game (the demo level's
# navigation mesh) with the same suppressions; a report there stops it.
# Reports go to build/tsan/tsan-reports/report.<pid>; a test with a report
# fails (ThreadSanitizer's exit code). The script ends with the number of
# reports and the project functions they name, and fails when there is one.
#
# Arguments go to ctest, e.g. `bash tools/run-tsan.sh -L kyv_core_tests`.
# KYV_TSAN_JOBS sets the build and test jobs (default 4).
#
# The game under ThreadSanitizer (after a run of this script):
#   t=$(mktemp -d); cd $t && HOME=$t XDG_RUNTIME_DIR=$t SDL_VIDEODRIVER=offscreen \
#     TSAN_OPTIONS="suppressions=<worktree>/tools/tsan.supp" <worktree>/build/tsan/ravock2 \
#     -multiCopies -skiplogos -s 'levels\demo\demo' -concmd "wait 30; quit"
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/tsan
jobs=${KYV_TSAN_JOBS:-4}

# second_deadlock_stack: a lock-order report shows where both locks were taken.
# The build's own runs report on its output; the tests' runs into files.
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:second_deadlock_stack=1"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYV_SANITIZE_THREAD=ON \
  -DKYV_BUILD_TESTS=ON -DKYV_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

reports="$PWD/$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$reports/report"
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1500 "$@") || status=$?

count=$(cat "$reports"/report.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer:' || true)
echo "ThreadSanitizer: $count report(s) in $reports"
if [ "$count" -gt 0 ]; then
  # The kinds of report, then the project functions in their stacks.
  cat "$reports"/report.* | grep '^WARNING: ThreadSanitizer:' | sort | uniq -c
  cat "$reports"/report.* | grep -o ' kyv::[^ (]*' | sort | uniq -c | sort -rn | head -40
  status=1
fi
exit "$status"
