#!/usr/bin/env bash
# A net match started from the menu, from its start to the menu again. Two real
# windows under one X server, each recording its demo: the host plays an
# offline match first, then hosts from the online screen; the guest joins by
# the code; they play; the guest leaves the match ("ПОКИНУТЬ"), the host is told
# in a box, and both are in their menus again, where the host plays an offline
# match. Each run's demo, played back offline, gives that run's trace, the net
# match and the offline play around it alike.
source "$(dirname "$0")/lib.bash"
MEET=$BUILD/meet/krugoboy-meet
HPID="" GUPID="" MPID=""
teardown() {
  for pid in $HPID $GUPID $MPID; do kill "$pid" 2>/dev/null; done
  cleanup
}
trap teardown EXIT
start_display 1700x720

"$MEET" --port 0 --bind 127.0.0.1 >"$WORK/meet.out" 2>"$WORK/meet.err" &
MPID=$!
for _ in $(seq 100); do grep -q '^listening on' "$WORK/meet.out" && break; sleep 0.05; done
MEET_PORT=$(sed -n 's/^listening on //p' "$WORK/meet.out")
[ -n "$MEET_PORT" ] || fail "the meeting server did not start: $(cat "$WORK/meet.err")"
LAN=127.255.255.255:$((20000 + $$ % 20000))

# Each player's game in a folder of its own, with its trace and its demo.
HWORK=$WORK/host GWORK=$WORK/guest
mkdir -p "$HWORK" "$GWORK"
XDG_CONFIG_HOME=$HWORK/config WORK=$HWORK start_game --record "$HWORK/match.demo" \
  --meet "127.0.0.1:$MEET_PORT" --lan "$LAN"
HPID=$GPID HWIN=$WIN GPID=""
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
click 385 280   # ИГРАТЬ
click 384 220   # ПО СЕТИ
click 252 188   # СОЗДАТЬ МАТЧ
for _ in $(seq 100); do grep -q '^match code: ' "$HWORK/stderr" && break; sleep 0.1; done
CODE=$(sed -n 's/^match code: //p' "$HWORK/stderr" | head -n 1)
[ -n "$CODE" ] || fail "the host got no match code: $(cat "$HWORK/stderr")"

(cd "$GWORK" && cp "$BUILD/generated/Angel.mid" . && XDG_CONFIG_HOME=$GWORK/config SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
   exec "$GAME" --trace "$GWORK/trace.jsonl" --record "$GWORK/match.demo" --meet "127.0.0.1:$MEET_PORT" \
   --lan "$LAN" >"$GWORK/stdout" 2>"$GWORK/stderr") &
GUPID=$!
GWIN=""
for _ in $(seq 300); do
  for w in $(xdotool search --onlyvisible --name "Кругобой v1.7 Beta" 2>/dev/null); do
    [ "$w" != "$HWIN" ] && GWIN=$w
  done
  [ -n "$GWIN" ] && break
  sleep 0.1
done
[ -n "$GWIN" ] || fail "the guest's window did not appear"
sleep 0.5
xdotool windowmove "$GWIN" 880 0
sleep 0.3
WIN=$GWIN
click 385 280   # ИГРАТЬ
click 384 220   # ПО СЕТИ
click 397 237   # the code field
xdotool type --delay 50 "$CODE"
click 546 237   # ВОЙТИ
for _ in $(seq 150); do grep -q 'Мы у хозяина матча\|"event":"frame"' "$GWORK"/trace.jsonl.partial-* 2>/dev/null && break; sleep 0.1; done

# The host starts the match; both play it a while.
WIN=$HWIN
sleep 1
click 184 220   # ОК
for _ in $(seq 100); do grep -q '"event":"bbRunClick"' "$GWORK"/trace.jsonl.partial-* 2>/dev/null && break; sleep 0.1; done
grep -q '"event":"bbRunClick"' "$GWORK"/trace.jsonl.partial-* || fail "the net match did not start at the guest: $(tail -n 5 "$GWORK/stderr")"
tap Return 0.6
sleep 2
shot net-match
tap Escape      # the menu, on both screens
sleep 1

# The guest leaves the match for its menu; the host is told.
WIN=$GWIN
click 385 280   # ИГРАТЬ
click 384 220   # ПОКИНУТЬ
for _ in $(seq 150); do grep -q 'the other player left' "$HWORK/stderr" && break; sleep 0.1; done
grep -q 'the other player left' "$HWORK/stderr" || fail "the host was not told: $(tail -n 5 "$HWORK/stderr")"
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
host_trace=$(ls -t "$HWORK"/trace.jsonl.partial-* | head -n 1)
[ "$(grep -c '"event":"bbRunClick"' "$host_trace")" -ge 3 ] || fail "the host's offline match after the net match did not start"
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
HPID="" GUPID=""

# Each demo played back offline gives its run's trace (the link figures apart).
without_net() { python3 -c '
import json, sys
for line in open(sys.argv[1]):
    d = json.loads(line); d.pop("net", None)
    print(json.dumps(d, sort_keys=True, ensure_ascii=False))' "$1"; }
for who in host guest; do
  dir=$WORK/$who
  grep -q '^netmatch begins$' "$dir/match.demo" || fail "$who's demo has no net match"
  (cd "$dir" && SDL_AUDIODRIVER=dummy timeout 60 "$GAME" -platform offscreen --fps 0 \
     --play "$dir/match.demo" --trace "$dir/replay.jsonl" 2>"$dir/replay.err")
  expect "$who's playback exit code" "$?" 0
  without_net "$dir/trace.jsonl" >"$dir/live.cmp"
  without_net "$dir/replay.jsonl" >"$dir/replay.cmp"
  [ "$(grep -c '"event": "frame"' "$dir/live.cmp")" -gt 200 ] || fail "$who's trace holds too few frames"
  cmp -s "$dir/live.cmp" "$dir/replay.cmp" ||
    fail "$who's demo plays back otherwise: $(diff "$dir/live.cmp" "$dir/replay.cmp" | head -n 6 | cut -c 1-400)"
done
echo "PASS"
