#!/usr/bin/env bash
# Starts the game, lets it run its main loop, asks it to stop with SIGTERM and
# SIGINT, and expects a clean exit with code 0 each time.
set -u
exe="$1"
for sig in TERM INT; do
  "$exe" &
  pid=$!
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; echo "ravock2 ended on its own with code $?"; exit 1
  fi
  kill -s "$sig" "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"; echo "ravock2 did not stop on SIG$sig"; exit 1
  fi
  wait "$pid"; rc=$?
  if [ "$rc" -ne 0 ]; then echo "ravock2 exited with $rc on SIG$sig"; exit 1; fi
done
echo "ravock2 stopped cleanly on SIGTERM and SIGINT"
