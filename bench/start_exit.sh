#!/usr/bin/env bash
# Start and exit times of the game under a private Xvfb (see start_exit.cpp).
#   bash bench/start_exit.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: start_exit.sh BUILD_DIR [RUNS]}" && pwd)
work=$(mktemp -d /tmp/krugoboy-start.XXXXXX)
xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for n in $(seq 300 400); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  export DISPLAY=:$n
  for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
  break
done
cp "$build/generated/Angel.mid" "$work/"
"$build/bench/bench_start_exit" "$build/krugoboy" "$work" "${2:-11}"
