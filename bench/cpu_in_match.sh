#!/usr/bin/env bash
# The game's CPU use in a match at the default pace: starts the game under a
# private Xvfb, starts a match with the mouse, lets it settle, then reads the
# process's CPU times from /proc over SECONDS (default 30) and prints the share of
# one core, in all and per thread.
#   bash bench/cpu_in_match.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: cpu_in_match.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}
work=$(mktemp -d /tmp/krugoboy-cpu.XXXXXX)
export XDG_CONFIG_HOME="$work/config" # the player's settings of the machine stay out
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
(cd "$work" && SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} QT_QPA_PLATFORM=xcb exec "$build/krugoboy") &
gpid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name 'Кругобой' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the game window did not appear" >&2; exit 1; }
sleep 0.5
xdotool mousemove --window "$win" 385 280 click 1 # ИГРАТЬ
sleep 0.3
xdotool mousemove --window "$win" 184 220 click 1 # ОК: the match runs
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
before=$(sample)
start=$(date +%s.%N)
sleep "$seconds"
after=$(sample)
end=$(date +%s.%N)
hz=$(getconf CLK_TCK)
kill -0 "$gpid" 2>/dev/null || { echo "the game ended during the measurement" >&2; exit 1; }
python3 - "$hz" "$start" "$end" "$before" "$after" <<'EOF'
import sys
hz, start, end = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
def parse(text):
    return {l.split()[0]: (l.split()[1], int(l.split()[2])) for l in text.splitlines() if l.strip()}
before, after = parse(sys.argv[4]), parse(sys.argv[5])
wall = end - start
total = 0.0
rows = []
for tid, (name, ticks) in after.items():
    used = (ticks - before.get(tid, (name, 0))[1]) / hz
    total += used
    rows.append((used, tid, name))
print(f"CPU in a match over {wall:.1f} s: {100 * total / wall:.1f} % of one core")
for used, tid, name in sorted(rows, reverse=True):
    if used > 0:
        print(f"  {name:<20} {tid:>8} {100 * used / wall:6.2f} %")
EOF
