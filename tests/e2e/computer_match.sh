#!/usr/bin/env bash
# A person against the computer: "Компьютер" ticked for blue unticks its
# "Человек"; red throws once and the computer plays blue on its own. The demo
# the run recorded plays back to the very same trace.
source "$(dirname "$0")/lib.bash"
start_display
start_game --fps 100 --record "$WORK/match.demo"

click 385 280                       # ИГРАТЬ
click 485 107                       # Компьютер for blue (136+3+296+50, 0+3+96+8)
click 184 220                       # ОК
start=$(last_event bbRunClick)
expect "blue plays" "$(field "$start" BluePlays)" 1

sleep 1
tap z 0.1                           # red throws straight down: its guard is down
sleep 4
moves=$(grep -c '"event":"frame"' "$(live_trace)")
[ "$moves" -gt 300 ] || fail "too few frames: $moves"
python3 - "$(live_trace)" <<'PY' || fail "the computer never moved or threw for blue"
import json, sys
frames = [json.loads(l) for l in open(sys.argv[1]) if '"event":"frame"' in l]
sys.exit(0 if any(f["BlueX"] != 64 or f["BlueShot"] for f in frames) else 1)
PY
shot computer

xdotool key Escape; sleep 0.3
click 385 568                       # ВЫХОД
for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
wait "$GPID"; code=$?; GPID=""
expect "exit code after ВЫХОД" "$code" 0
grep -q '^tick CheckBox6 1$' "$WORK/match.demo" || fail "the demo lacks the computer's tick"
grep -q '^tick BlueHuman 0$' "$WORK/match.demo" || fail "the demo lacks the unticked Человек"
expect_replay "the computer match"
echo PASS
