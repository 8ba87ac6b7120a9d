#!/usr/bin/env bash
# The menu with the mouse, as a player uses it: the three panels open and close,
# a match starts, Escape leaves it, "ВЫХОД" ends the program.
source "$(dirname "$0")/lib.bash"
start_display
start_game --fps 100

click 385 280   # ИГРАТЬ
line=$(last_event bbPlayClick); [ -n "$line" ] || fail "ИГРАТЬ did nothing"
echo "$line" | grep -q '"pnOptions"' || fail "the match settings did not open"
click 385 376   # ЗВУКИ
click 385 472   # ОБ ИГРЕ
line=$(last_event bbAboutClick)
for p in pnOptions pnSound pnAbout; do echo "$line" | grep -q "\"$p\"" || fail "$p not open"; done
# The sound panel lies above the about panel: its OK is reachable, then the about OK.
click 381 308   # bbSound (128+216+37, 184+112+12)
click 377 400   # BitBtn6 (128+208+41, -8+392+16)
line=$(last_event BitBtn6Click); [ -n "$line" ] || fail "the about panel's OK was not reachable"
echo "$line" | grep -q '"pnAbout"' && fail "the about panel stayed open"
click 184 220   # ОК: the match starts
line=$(last_event bbRunClick)
expect "timer after ОК" "$(field "$line" timer)" on
expect "red name" "$(field "$line" lbRedN)" Player1
sleep 0.5
frames=$(grep -c '"event":"frame"' "$(live_trace)")
[ "$frames" -gt 10 ] || fail "no frames ran ($frames)"
tap Escape
line=$(last_event FormKeyDown)
expect "SoundOff after Escape" "$(field "$line" SoundOff)" 1
expect "timer after Escape" "$(field "$line" timer)" off
click 385 568   # ВЫХОД
for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$GPID" 2>/dev/null && fail "ВЫХОД did not end the program"
wait "$GPID"; code=$?; GPID=""
expect "exit code" "$code" 0
echo "PASS"
