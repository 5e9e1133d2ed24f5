#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the game.
# Arguments are passed on to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$build/ravock2" "$@"
