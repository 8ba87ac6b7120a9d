#!/usr/bin/env bash
# The game's CPU use at the default pace: starts the game under a private Xvfb,
# starts a match with the mouse (MODE match, the default) or stays in the menu
# with the music (MODE menu), lets it settle, then reads the process's CPU times
# from /proc over SECONDS (default 30) and prints the share of one core, in all
# and per thread. MODE floor measures the trivial Qt program with a 10 ms timer
# (bench_trivial_qt --timer) the same way instead.
# The game keeps its rendered music in XDG_CACHE_HOME: set it to a folder of
# the caller's to measure with the music already rendered; without it the run
# has a cache folder of its own, so the piece is rendered during the run.
#   bash bench/cpu_in_match.sh BUILD_DIR [SECONDS] [match|menu|floor]
set -euo pipefail
build=$(cd "${1:?usage: cpu_in_match.sh BUILD_DIR [SECONDS] [match|menu|floor]}" && pwd)
seconds=${2:-30}
mode=${3:-match}
work=$(mktemp -d /tmp/krugoboy-cpu.XXXXXX)
export XDG_CONFIG_HOME="$work/config" # the player's settings of the machine stay out
export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$work/cache}
xpid="" gpid=""
cleanup() {
  [ -n "$gpid" ] && kill "$gpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/private_xvfb.sh"
cp "$build/generated/Angel.mid" "$work/"
if [ "$mode" = floor ]; then
  program=("$build/bench/bench_trivial_qt" --timer) title='^Trivial$'
else
  program=("$build/krugoboy") title='Кругобой'
fi
(cd "$work" && SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} QT_QPA_PLATFORM=xcb exec "${program[@]}") &
gpid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5
if [ "$mode" = match ]; then
  xdotool mousemove --window "$win" 385 280 click 1 # ИГРАТЬ
  sleep 0.3
  xdotool mousemove --window "$win" 184 220 click 1 # ОК: the match runs
else
  sleep 0.3
fi
sleep 2

# Per thread: name and utime + stime in clock ticks.
sample() {
  for t in /proc/$gpid/task/*; do
    stat=$(cat "$t/stat" 2>/dev/null) || continue
    name=${stat#*(}; name=${name%%)*}
    rest=${stat##*) }
    read -r -a f <<<"$rest"
    echo "${t##*/} ${name// /_} $((f[11] + f[12]))"
  done
}
# The whole process, threads that end meanwhile included: utime + stime.
whole() {
  local rest
  rest=$(cat /proc/$gpid/stat)
  rest=${rest##*) }
  read -r -a f <<<"$rest"
  echo "$((f[11] + f[12]))"
}
before=$(sample) beforeWhole=$(whole)
start=$(date +%s.%N)
sleep "$seconds"
after=$(sample) afterWhole=$(whole)
end=$(date +%s.%N)
hz=$(getconf CLK_TCK)
kill -0 "$gpid" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }
python3 - "$hz" "$start" "$end" "$before" "$after" "$mode" "$((afterWhole - beforeWhole))" <<'EOF'
import sys
hz, start, end = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
def parse(text):
    return {l.split()[0]: (l.split()[1], int(l.split()[2])) for l in text.splitlines() if l.strip()}
before, after = parse(sys.argv[4]), parse(sys.argv[5])
wall = end - start
total = int(sys.argv[7]) / hz
rows = []
for tid, (name, ticks) in after.items():
    used = (ticks - before.get(tid, (name, 0))[1]) / hz
    rows.append((used, tid, name))
ended = total - sum(used for used, _, _ in rows)
if ended > 0:
    rows.append((ended, "-", "(threads that ended)"))
where = {"match": "in a match", "menu": "in the menu", "floor": "of the floor program"}[sys.argv[6]]
print(f"CPU {where} over {wall:.1f} s: {100 * total / wall:.2f} % of one core")
for used, tid, name in sorted(rows, reverse=True):
    if used > 0:
        print(f"  {name:<20} {tid:>8} {100 * used / wall:6.2f} %")
EOF
