#!/usr/bin/env bash
# The player's options on the real window: blue is bound to letter keys on the
# keys screen (F1 in the menu), the game is started again and blue walks and
# throws with those letters; a damaged settings file is reported, kept aside and
# replaced by the defaults. Screenshots: the settings and keys screens, the report.
source "$(dirname "$0")/lib.bash"
start_display
conf="$XDG_CONFIG_HOME/krugoboy/krugoboy.conf"
start_game

xdotool key F1; sleep 0.5; shot settings
click 196 452                       # КЛАВИШИ
for row_key in "0 j" "1 l" "2 i" "3 u" "4 o"; do
  read -r row key <<<"$row_key"
  click 600 $((147 + row * 40))     # blue's key for this action
  xdotool key "$key"; sleep 0.2
done
click 600 147; xdotool key Escape; sleep 0.2   # Escape gives up a capture, binds nothing
shot keys
click 674 524                       # the keys screen's ОК
click 556 452                       # the settings' ОК
grep -q '^keys=87+0+0 83+0+0 65+0+0 68+0+0 90+32+0 81+0+0 69+0+0 74+0+0 76+0+0 73+0+0 85+0+0 79+0+0 ' "$conf" ||
  fail "blue's letters are not kept: $(grep keys= "$conf")"
click 385 565                       # ВЫХОД
for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
wait "$GPID"; GPID=""

# A new run plays blue on the letters.
start_game
click 385 280                       # ИГРАТЬ
click 184 220                       # ОК
hold j; sleep 1.5; release j
line=$(tail -n 1 "$(live_trace)")
expect "blue walked left on J" "$(field "$line" BlueX)" 30
tap i 0.1; sleep 0.3
line=$(tail -n 1 "$(live_trace)")
expect "blue threw on I" "$(field "$line" BlueShot)" 1
echo "$line" | grep -q '"class":"TBulletBlue"' || fail "no blue disk in flight"
tap Left 0.3; sleep 0.2
expect "the arrow moves blue no more" "$(field "$(tail -n 1 "$(live_trace)")" BlueX)" 30
kill "$GPID"; wait "$GPID" 2>/dev/null; GPID=""

# A damaged file: reported in the window and on standard error, kept aside, defaults used.
printf '\x00\x01 not settings [[[\n' >"$conf"
start_game
sleep 0.5; shot damaged_settings
grep -q "settings file .* is damaged" "$WORK/stderr" || fail "no report on standard error: $(cat "$WORK/stderr")"
[ -f "$conf.bad" ] || fail "the damaged file was not kept aside"
xdotool key Return; sleep 0.3       # the report's OK
click 385 280                       # ИГРАТЬ
click 184 220                       # ОК
line=$(last_event bbRunClick)
expect "the default red name" "$(field "$line" RedName)" Player1
hold Left; sleep 1; release Left
expect "the arrow moves blue again" "$(field "$(tail -n 1 "$(live_trace)")" BlueX)" 30
echo PASS
