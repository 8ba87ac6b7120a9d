#!/usr/bin/env bash
# A whole match on one keyboard, first to one frag: both fighters walk to the
# left end of their lines, blue throws (its guard is down while its disk flies),
# red throws straight down and kills blue, blue comes back on its throw key, red scores and
# wins. Screenshots: a throw in flight, the kill with its blood mark, the winner.
source "$(dirname "$0")/lib.bash"
start_display
start_game --fps 100 --record "$WORK/match.demo"

click 385 280                       # ИГРАТЬ
click 379 178                       # the frag limit (136+3+216+24, 0+3+160+15)
xdotool key ctrl+a; xdotool type --delay 20 1
click 184 220                       # ОК
expect "frag limit" "$(field "$(last_event bbRunClick)" FragLimit)" 1

hold a; hold Left; sleep 3; release a; release Left
line=$(tail -n 1 "$(live_trace)")
expect "red at the left limit" "$(field "$line" RedX)" 30
expect "blue at the left limit" "$(field "$line" BlueX)" 30

tap KP_4 0.1                        # blue throws up and to the right: guard down while it flies
sleep 0.2
tap z 0.1                           # red throws straight down
sleep 0.3; shot throw
sleep 1.2
line=$(tail -n 1 "$(live_trace)")
expect "blue killed" "$(field "$line" BlueDead)" 1
echo "$line" | grep -q '"class":"TBlood"' || fail "no blood mark drawn"
shot kill
sleep 2
tap KP_5 0.2                        # blue comes back: red scores
sleep 1.5
line=$(tail -n 1 "$(live_trace)")
expect "red frags" "$(field "$line" RedFrags)" 1
expect "red label" "$(field "$line" lbRed)" "Фраги : 1"
banner=$(field "$line" banner)
echo "$banner" | grep -q '"caption": "Крассный !!!"' || fail "no red banner: $banner"
echo "$line" | grep -q '"pnWinner"' || fail "the winner screen is not shown"
shot winner

# "Выход" ends the run; the demo it recorded plays back to the very same trace,
# without a window and on one.
click 581 572
for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
wait "$GPID"; code=$?; GPID=""
expect "exit code after Выход" "$code" 0
for platform in offscreen xcb; do
  (cd "$WORK" && SDL_AUDIODRIVER=dummy timeout 60 "$GAME" -platform $platform --fps 0 \
     --play "$WORK/match.demo" --trace "$WORK/replay-$platform.jsonl" 2>"$WORK/replay-$platform.err")
  code=$?
  expect "playback exit code ($platform)" "$code" 0
  cmp -s "$WORK/trace.jsonl" "$WORK/replay-$platform.jsonl" ||
    fail "playback ($platform) differs from the live run: $(diff "$WORK/trace.jsonl" "$WORK/replay-$platform.jsonl" | head -n 5)"
done
echo PASS
