#!/usr/bin/env bash
# A long random run for maintainers (not part of the tests): builds the game
# optimised with AddressSanitizer and UndefinedBehaviorSanitizer, writes a random
# demo (input states and LagCounts, match starts, Рестарт, Меню, Escape, odd names
# and frag limits), plays it back without a window and prints frames per second,
# the resident memory at the start and at the end, and every sanitizer report.
#
#   bash scripts/soak.sh [FRAMES] [MATCHES] [SEED]     (defaults 300000, 100, random)
#
# Exit code 0 when the run ended well with no report, 1 otherwise. KEEP_SOAK=1
# keeps the work folder (the demo, standard error) for a look afterwards.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-300000}
matches=${2:-100}
seed=${3:-$((RANDOM * 32768 + RANDOM))}
build="$top/build-soak"
count_build="$top/build-soak-count"

bash "$top/scripts/setup.sh" test
echo "== optimised sanitizer build in $build"
cmake -S "$top" -B "$build" -G Ninja -DKRUG_SANITIZE=ON -DKRUG_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target krugoboy >/dev/null
# The frames and match starts are counted from the trace of a plain build playing
# the same demo (a demo plays the same everywhere): writing the trace under the
# sanitizers would cost more than the run itself once many arenas lie on top of
# one another.
echo "== plain build for the counts in $count_build"
cmake -S "$top" -B "$count_build" -G Ninja -DKRUG_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$count_build" -j "${JOBS:-8}" --target krugoboy >/dev/null

work=$(mktemp -d /tmp/krugoboy-soak.XXXXXX)
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  [ -n "${KEEP_SOAK:-}" ] && echo "work folder kept: $work" || rm -rf "$work"
}
trap cleanup EXIT
cp "$build/generated/Angel.mid" "$work/Angel.mid"

# --- the demo ----------------------------------------------------------------
RANDOM=$seed
pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }
long_text() { local s=$2; while ((${#s} < $1)); do s+=$s; done; echo "${s:0:$1}"; }
odd_name() {
  case $((RANDOM % 8)) in
  0) echo "" ;;
  1) echo "  Анна Ли  " ;;
  2) echo "🙂 Ü̈ ✓ 漢字" ;;
  3) long_text $((1 + RANDOM % 40000)) я ;;
  4) echo "# not a comment" ;;
  5) printf 'tab\there\n' ;;
  6) echo "set Edit1 x" ;;
  *) echo "Player$RANDOM" ;;
  esac
}
odd_limit() {
  case $((RANDOM % 12)) in
  0) echo "" ;;
  1) echo "-1" ;;
  2) echo "abc" ;;
  3) echo "\$7FFFFFFF" ;;
  4) echo "2147483648" ;;
  5) echo "$(long_text 40000 0)2" ;;
  6) echo " 3" ;;
  7) echo "0" ;;
  *) echo $((1 + RANDOM % 5)) ;;
  esac
}
# These two set $lag and $states (no subshell: they run for every line).
random_lag() {
  local r=$((RANDOM % 100))
  if [ $r -lt 80 ]; then lag=$((1 + RANDOM % 20))
  elif [ $r -lt 95 ]; then lag=$((21 + RANDOM % 180))
  else lag=$((201 + RANDOM % 5000)); fi
}
random_states() {
  local i
  states=""
  for i in 2 3 4 5 6 7 8 9 10 11; do ((RANDOM % 4 == 0)) && states+=" $i"; done
  ((RANDOM % 50 == 0)) && states+=" $((RANDOM % 36))"
  true
}
{
  echo "krugoboy-demo 1"
  echo "# soak: $frames frames, $matches match starts, seed $seed"
  per_match=$((frames / matches))
  for ((m = 1; m <= matches; m++)); do
    [ $((RANDOM % 2)) -eq 0 ] && echo "set Edit1 $(odd_name)"
    [ $((RANDOM % 2)) -eq 0 ] && echo "set Edit2 $(odd_name)"
    echo "set edFragL $(odd_limit)"
    echo "tick RedHuman $((RANDOM % 5 != 0))"
    echo "tick BlueHuman $((RANDOM % 5 != 0))"
    [ $((RANDOM % 10)) -eq 0 ] && echo "tick Sound $((RANDOM % 2))"
    echo "click bbPlay"
    echo "click bbRun"
    left=$per_match
    while [ $left -gt 0 ]; do
      n=$((1 + RANDOM % 60))
      [ $n -gt $left ] && n=$left
      random_lag
      random_states
      echo "frames $n $lag$states"
      left=$((left - n))
      # Рестарт now and then: it also starts the frames again after a win.
      [ $((RANDOM % 20)) -eq 0 ] && echo "click BitBtn1"
    done
    # The match is left for the menu by Escape or by Меню.
    if [ $((RANDOM % 2)) -eq 0 ]; then echo "key 27"; else echo "click BitBtn3"; fi
  done
} >"$work/soak.demo"
echo "== demo: $(wc -l <"$work/soak.demo") lines, $(wc -c <"$work/soak.demo") bytes, seed $seed"

# --- the run -----------------------------------------------------------------
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }
started=$(date +%s.%N)
(cd "$work" && SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen \
   ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   LSAN_OPTIONS="suppressions=$top/tests/lsan.supp" \
   exec "$build/krugoboy" --fps 0 --play soak.demo 2>"$work/stderr") &
game_pid=$!
rss_start=""
rss_end=""
ticks=0
while kill -0 "$game_pid" 2>/dev/null; do
  now=$(rss "$game_pid")
  [ -n "$now" ] && rss_end=$now
  # The memory at the start: once the window is built and the first match runs.
  [ $ticks -eq 20 ] && rss_start=$rss_end
  ticks=$((ticks + 1))
  sleep 0.1
done
set +e
wait "$game_pid"
code=$?
set -e
game_pid=""
ended=$(date +%s.%N)

# The counts: the plain build's trace through a pipe to a counter.
mkfifo "$work/trace"
awk '/"event":"frame"/ { f++ } /"event":"bbRunClick"/ { m++ }
     END { print f + 0, m + 0 }' <"$work/trace" >"$work/counts" &
counter_pid=$!
(cd "$work" && SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen \
   "$count_build/krugoboy" --fps 0 --play soak.demo --trace trace 2>/dev/null) || true
wait "$counter_pid"
read -r ran starts <"$work/counts"

seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
echo "== frames run:   $ran in ${seconds} s, $(awk -v f="$ran" -v s="$seconds" 'BEGIN { printf "%.0f", f / s }') frames/s"
echo "== match starts: $starts"
echo "== RSS:          ${rss_start:-?} kB at the start, ${rss_end:-?} kB at the end"
echo "== exit code:    $code"
pattern="ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: "
reports=$(grep -cE "$pattern" "$work/stderr" || true)
if [ "$reports" -gt 0 ]; then
  echo "== sanitizer reports: $reports"
  grep -nE "$pattern" -A 40 "$work/stderr" | head -n 120
  exit 1
fi
echo "== sanitizer reports: none"
if [ "$code" -ne 0 ]; then
  echo "== the run did not end well; the end of standard error:"
  tail -n 20 "$work/stderr"
  exit 1
fi
