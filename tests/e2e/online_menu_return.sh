#!/usr/bin/env bash
# A net match started from the menu, from its start to the menu again. Two real
# windows under one X server, each recording its demo: the host plays an
# offline match first, then hosts from the online screen; the guest joins by
# the code; they play; the guest leaves the match ("ПОКИНУТЬ"), the host is told
# in a box, and both are in their menus again, where the host plays an offline
# match. Each run's demo, played back offline, gives that run's trace, the net
# match and the offline play around it alike.
source "$(dirname "$0")/lib.bash"
start_display 1700x720
start_meeting_server

# Each player's game in a folder of its own, with its trace and its demo.
HWORK=$WORK/host GWORK=$WORK/guest
mkdir -p "$HWORK"
XDG_CONFIG_HOME=$HWORK/config WORK=$HWORK start_game --record "$HWORK/match.demo" \
  --meet "$MEET_AT" --lan "$LAN"
HWIN=$WIN HPID=$GPID
xdotool windowmove "$HWIN" 0 0
sleep 0.3

# The host's offline match first: what it leaves must not reach the net match.
WIN=$HWIN
click 385 280   # ИГРАТЬ
click 184 220   # ОК
tap Return 0.6  # red throws
sleep 1
tap Escape
sleep 0.3
open_online_screen
create_match "$HWORK"

SEEN="$HWIN"
another_window "$GWORK" --record "$GWORK/match.demo"
GWIN=$NEWWIN GUPID=$NEWPID
xdotool windowmove "$GWIN" 880 0
sleep 0.3
WIN=$GWIN
open_online_screen
type_code
click 546 237   # ВОЙТИ
wait_until 15 traced "$GWORK" 'Мы у хозяина матча\|"event":"frame"'

# The host starts the match; both play it a while.
WIN=$HWIN
sleep 1
click 184 220   # ОК
wait_until 10 traced "$GWORK" '"event":"bbRunClick"' || fail "the net match did not start at the guest: $(tail -n 5 "$GWORK/stderr")"
tap Return 0.6
sleep 2
shot net-match
tap Escape      # the menu, on both screens
sleep 1

# The guest leaves the match for its menu; the host is told.
WIN=$GWIN
click 385 280   # ИГРАТЬ
click 384 220   # ПОКИНУТЬ
wait_until 15 grep -q 'the other player left' "$HWORK/stderr" || fail "the host was not told: $(tail -n 5 "$HWORK/stderr")"
grep -q 'left the net match for the menu' "$GWORK/stderr" || fail "the guest did not leave: $(tail -n 5 "$GWORK/stderr")"
sleep 1
shot both-back
for pid in $HPID $GUPID; do kill -0 "$pid" 2>/dev/null || fail "a game ended with its net match"; done

# The host closes the box and plays offline; then both leave the game.
WIN=$HWIN
xdotool key --window "$(xdotool search --name '^КРУГОБОЙ$' | head -n 1)" Return 2>/dev/null
sleep 0.5
shot host-box-closed
click 184 220   # ОК: the match screen is shown as before the online screen
sleep 1.5
shot host-offline
[ "$(grep -c '"event":"bbRunClick"' "$(live_trace "$HWORK")")" -ge 3 ] || fail "the host's offline match after the net match did not start"
tap Escape
sleep 0.3
click 385 568   # ВЫХОД
WIN=$GWIN
click 385 568   # ВЫХОД
for _ in $(seq 100); do
  kill -0 "$HPID" 2>/dev/null || kill -0 "$GUPID" 2>/dev/null || break
  sleep 0.1
done
wait "$HPID"; expect "the host's exit code" "$?" 0
wait "$GUPID"; expect "the guest's exit code" "$?" 0
GPID="" STOP_PIDS="" # both ended: nothing left to stop

# Each demo played back offline gives its run's trace (the link figures apart).
for who in host guest; do
  dir=$WORK/$who
  grep -q '^netmatch begins$' "$dir/match.demo" || fail "$who's demo has no net match"
  [ "$(grep -c '"event":"frame"' "$dir/trace.jsonl")" -gt 200 ] || fail "$who's trace holds too few frames"
  (cd "$dir" && SDL_AUDIODRIVER=dummy timeout 60 "$GAME" -platform offscreen --fps 0 \
     --play "$dir/match.demo" --trace "$dir/replay.jsonl" 2>"$dir/replay.err")
  expect "$who's playback exit code" "$?" 0
  expect_same_trace "$who's demo played back" "$dir/replay.jsonl" "$dir/trace.jsonl"
done
echo "PASS"
