#!/usr/bin/env bash
# Start and exit times of the game under a private Xvfb (see start_exit.cpp),
# taking turns with the trivial Qt widgets program of the same build, and with the
# game of REFERENCE_BUILD_DIR when one is given (the trivial program last, as the
# floor). The game keeps its rendered music in XDG_CACHE_HOME: set it to a folder
# that holds it already to measure later runs; without it the runs share a cache
# folder of their own, and the first ones render the piece while they run.
#   bash bench/start_exit.sh BUILD_DIR [RUNS [REFERENCE_BUILD_DIR]]
set -euo pipefail
build=$(cd "${1:?usage: start_exit.sh BUILD_DIR [RUNS [REFERENCE_BUILD_DIR]]}" && pwd)
work=$(mktemp -d /tmp/krugoboy-start.XXXXXX)
export XDG_CONFIG_HOME="$work/config" # the player's settings of the machine stay out
xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
source "$(dirname "$0")/private_xvfb.sh"
cp "$build/generated/Angel.mid" "$work/"
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$work/cache}
reference=()
[ -n "${3:-}" ] && reference=("$(cd "$3" && pwd)/krugoboy")
"$build/bench/bench_start_exit" "$build/krugoboy" "$work" "${2:-11}" "${reference[@]}" \
  "$build/bench/bench_trivial_qt"
