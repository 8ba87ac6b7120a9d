#!/usr/bin/env bash
# The game's CPU in a match and in the menu beside the floor (the trivial Qt
# program with a 10 ms timer), and optionally beside another build of the game,
# in alternating rounds of cpu_in_match.sh: each round runs the floor, then each
# build in a match, then each build in the menu, SECONDS each (default 30).
# Prints every run, then the medians and the median of each round's ratio to the
# floor. The game's rendered music is made once, before the first round, in a
# cache folder of the session's own (the first-run cost is reported apart).
#   bash bench/cpu_side_by_side.sh BUILD_DIR [REFERENCE_BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
here=$(dirname "$0")
build=${1:?usage: cpu_side_by_side.sh BUILD_DIR [REFERENCE_BUILD_DIR] [SECONDS] [ROUNDS]}
reference=${2:-}
seconds=${3:-30}
rounds=${4:-5}
session=$(mktemp -d /tmp/krugoboy-cpu-session.XXXXXX)
trap 'rm -rf "$session"' EXIT
export XDG_CACHE_HOME="$session/cache"

share() { sed -n 's/^CPU .* over .* s: \([0-9.]*\) % of one core$/\1/p'; }
run() { # LABEL BUILD MODE [SECONDS]
  local value
  # A run that fails (the window too slow to appear on a busy machine) is left out.
  value=$(bash "$here/cpu_in_match.sh" "$2" "${4:-$seconds}" "$3" 2>/dev/null | share) || value=""
  echo "$1 $3 ${value:-failed}" >&2
  [ -n "$value" ] && echo "$1 $3 $value" >>"$session/runs"
  return 0
}

# The first run of the game renders the piece and keeps it; measured on its own,
# over at least a minute, which the rendering needs on a busy machine.
echo "first run (the piece rendered during it), menu:" >&2
run first "$build" menu $((seconds > 60 ? seconds : 60))
[ -n "$(ls "$XDG_CACHE_HOME"/krugoboy/music/*.music 2>/dev/null)" ] ||
  echo "warning: no rendered piece was kept" >&2

for round in $(seq "$rounds"); do
  echo "round $round" >&2
  echo "round $round" >>"$session/runs"
  run floor "$build" floor
  run game "$build" match
  [ -n "$reference" ] && run reference "$reference" match
  run game "$build" menu
  [ -n "$reference" ] && run reference "$reference" menu
done

python3 - "$session/runs" <<'PY'
import statistics, sys
rounds, current = [], None
first = None
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[0] == "round":
        current = {}; rounds.append(current); continue
    if len(parts) < 3:
        continue
    label, mode, value = parts[0], parts[1], float(parts[2])
    if label == "first":
        first = value; continue
    current[(label, mode)] = value
def med(key):
    values = [r[key] for r in rounds if key in r]
    return statistics.median(values) if values else None
print(f"first run in the menu, the piece rendered during it: {first} % of one core")
print("medians over", len(rounds), "rounds (% of one core):")
for key in [("floor", "floor"), ("game", "match"), ("reference", "match"), ("game", "menu"), ("reference", "menu")]:
    m = med(key)
    if m is not None:
        values = " ".join(f"{r[key]:.2f}" for r in rounds if key in r)
        print(f"  {key[0]:<10} {key[1]:<6} {m:5.2f}   ({values})")
print("median of each round's ratio to the floor:")
for key in [("game", "match"), ("reference", "match"), ("game", "menu"), ("reference", "menu")]:
    ratios = [r[key] / r[("floor", "floor")] for r in rounds if key in r and r.get(("floor", "floor"), 0) > 0]
    if ratios:
        print(f"  {key[0]:<10} {key[1]:<6} {statistics.median(ratios):5.2f}   ({' '.join(f'{x:.2f}' for x in ratios)})")
PY
