#!/usr/bin/env bash
# Start and exit times of the game under a private Xvfb (see start_exit.cpp).
#   bash bench/start_exit.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: start_exit.sh BUILD_DIR [RUNS]}" && pwd)
work=$(mktemp -d /tmp/krugoboy-start.XXXXXX)
export XDG_CONFIG_HOME="$work/config" # the player's settings of the machine stay out
xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
source "$(dirname "$0")/private_xvfb.sh"
cp "$build/generated/Angel.mid" "$work/"
"$build/bench/bench_start_exit" "$build/krugoboy" "$work" "${2:-11}"
