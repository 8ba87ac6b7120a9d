#!/usr/bin/env bash
# Without a playable "Angel.mid" the game does not start: the error box, the text
# on standard error, exit code 1, no main window.
source "$(dirname "$0")/lib.bash"
start_display
# The build folder holds the music next to the program: a copy of the program
# elsewhere has none to fall back on.
mkdir -p "$WORK/bin" && cp "$GAME" "$WORK/bin/krugoboy" && GAME="$WORK/bin/krugoboy"
for kind in missing corrupt; do
  dir="$WORK/$kind"; mkdir -p "$dir"
  [ "$kind" = corrupt ] && printf 'MThd\0\0\0\6\0\1\0\2\0\140MTrk\0\0\1\0garbage' >"$dir/Angel.mid"
  (cd "$dir" && SDL_AUDIODRIVER=dummy exec "$GAME" 2>"$dir/stderr") &
  pid=$!
  box=""
  for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -n 1)
    [ -n "$box" ] && break
    sleep 0.1
  done
  if [ -z "$box" ]; then
    # Say how the game ended and what it wrote, so a rare failure can be read.
    kill -0 $pid 2>/dev/null && { kill $pid; how="still running"; } || { wait $pid; how="ended with $?"; }
    fail "$kind: no error box (the game $how; its standard error: $(cat "$dir/stderr"))"
  fi
  xdotool search --onlyvisible --name 'Кругобой v1.7 Beta' >/dev/null 2>&1 && fail "$kind: the main window was shown"
  xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key --window "$box" Return
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { xdotool key Return; sleep 1; }
  wait $pid; code=$?
  expect "$kind: exit code" "$code" 1
  grep -q EMCIDeviceError "$dir/stderr" || fail "$kind: standard error does not name EMCIDeviceError: $(cat "$dir/stderr")"
done
echo PASS
