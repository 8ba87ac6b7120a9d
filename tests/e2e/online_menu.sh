#!/usr/bin/env bash
# Two real windows under one X server, each started as a player starts the game,
# without a net option: one hosts from the menu ("ПО СЕТИ", "СОЗДАТЬ МАТЧ") and
# gets its code from a meeting server on this machine's loopback; the other
# sees it in the local network list and joins by the code typed on its online
# screen. The host starts the match and both windows play it; a third window
# watches it by the same code ("СМОТРЕТЬ") and shows the players' frames. The local network
# is searched on loopback only (--lan 127.255.255.255 and a port of this run).
source "$(dirname "$0")/lib.bash"
start_display 1700x1400
start_meeting_server

# The host: its own folder, trace and settings; moved aside for the guest's window.
HWORK=$WORK/host
mkdir -p "$HWORK"
XDG_CONFIG_HOME=$HWORK/config WORK=$HWORK start_game --meet "$MEET_AT" --lan "$LAN"
HWIN=$WIN
xdotool windowmove "$HWIN" 0 0
sleep 0.3
open_online_screen
create_match "$HWORK"
shot host-waits

# The guest.
GWORK=$WORK/guest
SEEN="$HWIN"
another_window "$GWORK"
GWIN=$NEWWIN
xdotool windowmove "$GWIN" 880 0
sleep 0.3
WIN=$GWIN
open_online_screen
# The local network list shows the host by its name within a few queries.
sleep 2.5
shot guest-finds
type_code
click 546 237   # ВОЙТИ
wait_until 10 traced "$GWORK" '"event":"frame"'
shot both-meet

# The host starts the match: both windows play it, well past its start.
WIN=$HWIN
click 184 220   # ОК
wait_until 30 traced "$HWORK" '"event":"bbRunClick"' || fail "the match did not start at the host: $(tail -n 5 "$HWORK/stderr")"
run_frame=$(last_frame <(grep '"event":"bbRunClick"' "$(live_trace "$HWORK")" | head -n 1))
for folder in "$HWORK" "$GWORK"; do
  wait_until 60 reached "$folder" $((run_frame + 200)) || fail "$folder's match stands at frame $(last_frame "$(live_trace "$folder")")"
done
shot match

# A watcher by the same code, from its own online screen.
WWORK=$WORK/watcher
SEEN="$HWIN $GWIN"
another_window "$WWORK"
WWIN=$NEWWIN
xdotool windowmove "$WWIN" 440 700
sleep 0.3
WIN=$WWIN
open_online_screen
type_code
click 546 274   # СМОТРЕТЬ
wait_until 30 grep -q '^watching the match from frame ' "$WWORK/stderr" || fail "the watcher was not given the match: $(cat "$WWORK/stderr")"
watched_from=$(sed -n 's/^watching the match from frame //p' "$WWORK/stderr" | head -n 1)
wait_until 60 reached "$WWORK" $((watched_from + 100)) || fail "the watcher wrote too few frames: $(tail -n 5 "$WWORK/stderr")"
shot watching
host_trace=$(live_trace "$HWORK") guest_trace=$(live_trace "$GWORK") watcher_trace=$(live_trace "$WWORK")
traced "$GWORK" '"event":"bbRunClick"' || fail "the match did not start at the guest"
# The frames of the match, as each side confirmed them, are the same frames
# (each player's own menus and link figures apart), to a frame that each
# trace holds whole.
h_last=$(last_frame "$host_trace") g_last=$(last_frame "$guest_trace") w_last=$(last_frame "$watcher_trace")
check=$(( (h_last < g_last ? h_last : g_last) - 20 ))
check=$(( check < w_last - 1 ? check : w_last - 1 ))
[ "$check" -gt $((run_frame + 100)) ] || fail "too few frames of the match ($run_frame to $check)"
grep "\"event\":\"frame\",\"frame\":$check," "$host_trace" | grep -q '"timer":"on"' || fail "the match does not run at frame $check"
expect_same_trace --frames "$run_frame" "$check" --own-panels "the guest's frames $run_frame to $check" "$guest_trace" "$host_trace"
expect_same_trace --frames "$watched_from" "$check" --own-panels "the watcher's frames $watched_from to $check" "$watcher_trace" "$host_trace"
echo "PASS"
