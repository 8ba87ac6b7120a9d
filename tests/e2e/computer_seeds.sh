#!/usr/bin/env bash
# Two program starts, the computer on both sides: each draws its own seed, so the
# first matches differ, and each run's demo plays back to that run's trace. The
# seed decides the play: the first demo with the second's seed plays otherwise.
source "$(dirname "$0")/lib.bash"
start_display

one_run() { # one_run N: a live match of two computers, recorded as run N
  export XDG_CONFIG_HOME="$WORK/config$1" # each from the settings of a first start
  start_game --fps 100 --record "$WORK/run$1.demo"
  click 385 280                     # ИГРАТЬ
  click 253 107                     # Компьютер for red (136+3+64+50, 0+3+96+8)
  click 485 107                     # Компьютер for blue
  click 184 220                     # ОК
  sleep 3
  xdotool key Escape; sleep 0.3
  click 385 568                     # ВЫХОД
  for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
  wait "$GPID"; local code=$?; GPID=""
  expect "exit code of run $1" "$code" 0
  mv "$WORK/trace.jsonl" "$WORK/live$1.jsonl"
}
replay() { # replay DEMO TRACE
  (cd "$WORK" && SDL_AUDIODRIVER=dummy timeout 60 "$GAME" -platform offscreen --fps 0 \
     --play "$1" --trace "$2" 2>>"$WORK/replay.err")
  expect "playback exit code of $1" "$?" 0
}

one_run 1
one_run 2
seed() { sed -n 's/^computer normal normal \([0-9]*\)$/\1/p' "$1"; }
s1=$(seed "$WORK/run1.demo"); s2=$(seed "$WORK/run2.demo")
[ -n "$s1" ] && [ -n "$s2" ] || fail "a demo lacks the computer step at normal: '$s1' '$s2'"
[ "$s1" != "$s2" ] || fail "both program starts drew the seed $s1"
grep -B1 -x 'click bbRun' "$WORK/run1.demo" | head -n 1 | grep -q '^computer ' ||
  fail "the computer step is not right before the match start"

for n in 1 2; do
  replay "$WORK/run$n.demo" "$WORK/replay$n.jsonl"
  cmp -s "$WORK/live$n.jsonl" "$WORK/replay$n.jsonl" ||
    fail "run $n plays back otherwise: $(diff "$WORK/live$n.jsonl" "$WORK/replay$n.jsonl" | head -n 5)"
done

sed "s/^computer normal normal $s1\$/computer normal normal $s2/" "$WORK/run1.demo" >"$WORK/swapped.demo"
replay "$WORK/swapped.demo" "$WORK/swapped.jsonl"
frames() { grep '"event":"frame"' "$1" | sed 's/"frame":[0-9]*,//'; }
[ "$(frames "$WORK/swapped.jsonl" | md5sum)" != "$(frames "$WORK/replay1.jsonl" | md5sum)" ] ||
  fail "another seed played the very same match"
echo PASS
