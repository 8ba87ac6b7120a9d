#!/usr/bin/env bash
# Builds the game and starts it from run/, where the music file lies.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" play
cmake -S "$top" -B "$top/build" -G Ninja -DKRUG_TESTS=OFF >/dev/null
cmake --build "$top/build" --target krugoboy
mkdir -p "$top/run"
cp "$top/build/generated/Angel.mid" "$top/run/Angel.mid"
cd "$top/run"
exec "$top/build/krugoboy" "$@"
