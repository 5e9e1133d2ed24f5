#!/usr/bin/env bash
# Measures the game's frame rate on the README's demo scene: builds
# build/release (RelWithDebInfo, as run-game.sh does), then runs the scene
# at 1024 x 768 (the size the game starts with; the device's rules pick the
# quality preset, the low one on a software rasteriser) three times. Each
# run waits until the trucks are under way, then counts a fixed number of
# frames between two console marks (the game log's times) and prints the frames, the wall seconds,
# the frames a second and the CPU seconds of the whole process (every
# thread, Mesa's included) over those frames, with the machine's load.
#
# Usage: bash tools/measure-frame-rate.sh [frames (default 600)] [runs (default 3)]
# JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-600}
runs=${2:-3}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" >/dev/null

# The README's scene, 50 frames for the trucks to get going, then the
# measured frames between the marks; a few frames after the last one keep
# the game running until the loop below has seen it. A console wait counts
# the command buffer's runs, two a frame.
waits=""
for ((left = 2 * frames; left > 0; left -= 100)); do waits+="wait $((left < 100 ? left : 100)); "; done
script="wait 30; cam_fly -20 4 -70 0 -0.1 1; veh_drop; set cam_mode 2; veh_drive demo_bot_a demo_goal; \
veh_drive demo_bot_b demo_goal; wait 100; echo frame-rate-start; ${waits}echo frame-rate-end; wait 10; quit"

ticks=$(getconf CLK_TCK)
# The process's user and system time in clock ticks (all its threads).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

printf '%-4s %7s %9s %7s %9s %11s  %s\n' run frames wall_s fps cpu_s cpu_ms/frame load
for ((run = 1; run <= runs; ++run)); do
    home=$(mktemp -d)
    HOME="$home" XDG_RUNTIME_DIR="$home" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" \
        "$build/ravock2" -multiCopies -skiplogos -logFull -s 'levels\demo\demo' -concmd "$script" \
        >"$home/out.txt" 2>&1 &
    pid=$!
    # The marks appear in the game's log (in the user folder below home)
    # with their times; the CPU time is read when each appears.
    log="" start_cpu="" end_cpu=""
    while kill -0 "$pid" 2>/dev/null; do
        [[ -z $log ]] && log=$(find "$home" -name game.log -print -quit)
        if [[ -n $log && -z $start_cpu ]] && grep -q frame-rate-start "$log"; then
            start_cpu=$(cpu_ticks "$pid")
        elif [[ -n $start_cpu && -z $end_cpu ]] && grep -q frame-rate-end "$log"; then
            end_cpu=$(cpu_ticks "$pid")
        fi
        sleep 0.02
    done
    wait "$pid" || { echo "run $run: the game failed (see $home)" >&2; exit 1; }
    if [[ -z $end_cpu ]]; then
        echo "run $run: the marks were not seen (see $home)" >&2
        exit 1
    fi
    # hh:mm:ss.mmm of each mark, in seconds of the day.
    mark_time() { grep -m1 "$1" "$log" | awk '{ split($2, t, ":"); print t[1] * 3600 + t[2] * 60 + t[3] }'; }
    start_wall=$(mark_time frame-rate-start)
    end_wall=$(mark_time frame-rate-end)
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    awk -v r="$run" -v f="$frames" -v w0="$start_wall" -v w1="$end_wall" -v c0="$start_cpu" -v c1="$end_cpu" \
        -v t="$ticks" -v l="$load" 'BEGIN {
            w = w1 - w0; c = (c1 - c0) / t;
            printf "%-4d %7d %9.2f %7.1f %9.2f %11.1f  %s\n", r, f, w, f / w, c, 1000 * c / f, l }'
    rm -rf "$home"
done
