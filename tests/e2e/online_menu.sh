#!/usr/bin/env bash
# Two real windows under one X server, each started as a player starts the game,
# without a net option: one hosts from the menu ("ПО СЕТИ", "СОЗДАТЬ МАТЧ") and
# gets its code from a meeting server on this machine's loopback; the other
# sees it in the local network list and joins by the code typed on its online
# screen. The host starts the match and both windows play it; a third window
# watches it by the same code ("СМОТРЕТЬ") and shows the players' frames. The local network
# is searched on loopback only (--lan 127.255.255.255 and a port of this run).
source "$(dirname "$0")/lib.bash"
MEET=$BUILD/meet/krugoboy-meet
HPID="" MPID="" WPID=""
teardown() {
  for pid in $HPID $WPID $MPID; do kill "$pid" 2>/dev/null; done
  cleanup
}
trap teardown EXIT
start_display 1700x1400

"$MEET" --port 0 --bind 127.0.0.1 >"$WORK/meet.out" 2>"$WORK/meet.err" &
MPID=$!
for _ in $(seq 100); do grep -q '^listening on' "$WORK/meet.out" && break; sleep 0.05; done
MEET_PORT=$(sed -n 's/^listening on //p' "$WORK/meet.out")
[ -n "$MEET_PORT" ] || fail "the meeting server did not start: $(cat "$WORK/meet.err")"
LAN=127.255.255.255:$((20000 + $$ % 20000))

# The host: its own folder, trace and settings; moved aside for the guest's window.
HWORK=$WORK/host
mkdir -p "$HWORK"
XDG_CONFIG_HOME=$HWORK/config WORK=$HWORK start_game --meet "127.0.0.1:$MEET_PORT" --lan "$LAN"
HPID=$GPID HWIN=$WIN GPID=""
xdotool windowmove "$HWIN" 0 0
sleep 0.3
WIN=$HWIN
click 385 280   # ИГРАТЬ
click 384 220   # ПО СЕТИ
click 252 188   # СОЗДАТЬ МАТЧ
for _ in $(seq 100); do grep -q '^match code: ' "$HWORK/stderr" && break; sleep 0.1; done
CODE=$(sed -n 's/^match code: //p' "$HWORK/stderr" | head -n 1)
[ -n "$CODE" ] || fail "the host got no match code: $(cat "$HWORK/stderr")"
shot host-waits

# another_window FOLDER: one more player's game in a folder of its own, as a
# player starts it; its pid in NEWPID, its window (not one in SEEN) in NEWWIN.
another_window() {
  mkdir -p "$1"
  (cd "$1" && cp "$BUILD/generated/Angel.mid" . && XDG_CONFIG_HOME=$1/config SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
     exec "$GAME" --trace "$1/trace.jsonl" --meet "127.0.0.1:$MEET_PORT" --lan "$LAN" \
     >"$1/stdout" 2>"$1/stderr") &
  NEWPID=$!
  NEWWIN=""
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "Кругобой v1.7 Beta" 2>/dev/null); do
      [[ " $SEEN " == *" $w "* ]] || NEWWIN=$w
    done
    [ -n "$NEWWIN" ] && break
    sleep 0.1
  done
  [ -n "$NEWWIN" ] || fail "the window of $1 did not appear"
  sleep 0.5
}

# The guest.
GWORK=$WORK/guest
SEEN="$HWIN"
another_window "$GWORK"
GPID=$NEWPID GWIN=$NEWWIN
xdotool windowmove "$GWIN" 880 0
sleep 0.3
WIN=$GWIN
click 385 280   # ИГРАТЬ
click 384 220   # ПО СЕТИ
# The local network list shows the host by its name within a few queries.
sleep 2.5
shot guest-finds
click 397 237   # the code field
xdotool type --delay 50 "$CODE"
click 546 237   # ВОЙТИ
for _ in $(seq 100); do grep -q '"event":"frame"' "$GWORK/trace.jsonl".partial-* 2>/dev/null && break; sleep 0.1; done
shot both-meet

# The host starts the match: both windows play it.
WIN=$HWIN
click 184 220   # ОК
sleep 2
shot match

# A watcher by the same code, from its own online screen.
WWORK=$WORK/watcher
SEEN="$HWIN $GWIN"
another_window "$WWORK"
WPID=$NEWPID WWIN=$NEWWIN
xdotool windowmove "$WWIN" 440 700
sleep 0.3
WIN=$WWIN
click 385 280   # ИГРАТЬ
click 384 220   # ПО СЕТИ
click 397 237   # the code field
xdotool type --delay 50 "$CODE"
click 546 274   # СМОТРЕТЬ
for _ in $(seq 100); do grep -q '"event":"frame"' "$WWORK/trace.jsonl".partial-* 2>/dev/null && break; sleep 0.1; done
sleep 2
shot watching
host_trace=$(ls -t "$HWORK"/trace.jsonl.partial-* | head -n 1)
guest_trace=$(ls -t "$GWORK"/trace.jsonl.partial-* | head -n 1)
watcher_trace=$(ls -t "$WWORK"/trace.jsonl.partial-* 2>/dev/null | head -n 1)
[ -n "$watcher_trace" ] || fail "the watcher wrote no frames: $(cat "$WWORK/stderr")"
grep -q '^watching the match from frame ' "$WWORK/stderr" || fail "the watcher was not given the match: $(cat "$WWORK/stderr")"
for t in "$host_trace" "$guest_trace"; do
  grep -q '"event":"bbRunClick"' "$t" || fail "the match did not start in $t"
done
# A frame well into the match, as each side confirmed it, is the same frame
# (each player's own menus and link figures apart).
frame_of() {
  grep '"event":"frame"' "$1" | python3 -c '
import json, sys
for line in sys.stdin:
    d = json.loads(line)
    if d["frame"] == int(sys.argv[1]):
        for k in ("net", "panels"): d.pop(k, None)
        print(json.dumps(d, sort_keys=True, ensure_ascii=False))' "$2"
}
last_frame() { grep '"event":"frame"' "$1" | tail -n 1 | python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["frame"])'; }
run_frame=$(grep '"event":"bbRunClick"' "$host_trace" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline())["frame"])')
h_last=$(last_frame "$host_trace"); g_last=$(last_frame "$guest_trace"); w_last=$(last_frame "$watcher_trace")
check=$(( (h_last < g_last ? h_last : g_last) - 20 ))
check=$(( check < w_last ? check : w_last - 1 ))
[ "$check" -gt $((run_frame + 100)) ] || fail "too few frames of the match ($run_frame to $check)"
hf=$(frame_of "$host_trace" $check); gf=$(frame_of "$guest_trace" $check)
[ -n "$hf" ] || fail "no frame $check in the host's trace"
echo "$hf" | grep -q '"timer": "on"' || echo "$hf" | grep -q '"timer":"on"' || fail "the match does not run at frame $check: $hf"
expect "frame $check on both sides" "$gf" "$hf"
expect "frame $check at the watcher" "$(frame_of "$watcher_trace" $check)" "$hf"
echo "PASS"
