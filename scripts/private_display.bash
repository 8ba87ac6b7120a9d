# Sourced by the end-to-end tests and the benchmarks: an X server of the caller's
# own. private_display FIRST LAST SIZE TRIES starts Xvfb on the first free display
# number from FIRST to LAST, waits up to TRIES × 50 ms for it, exports DISPLAY and
# sets XPID; it returns 1 when none could be started.
# Programs run side by side: two may pick the same free number at once, and the
# one whose server lost the lock would otherwise talk to the other's display and
# lose it when that one ends. A display is ours only when its lock names our server.
private_display() {
  local n
  for n in $(seq "$1" "$2"); do
    [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
    Xvfb :$n -screen 0 "$3x24" -nolisten tcp >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq "$4"); do
      kill -0 "$XPID" 2>/dev/null || break
      if [ "$(tr -d ' \n' 2>/dev/null </tmp/.X$n-lock)" = "$XPID" ] &&
         DISPLAY=:$n xdotool getmouselocation >/dev/null 2>&1; then
        export DISPLAY=:$n
        return 0
      fi
      sleep 0.05
    done
    kill "$XPID" 2>/dev/null; wait "$XPID" 2>/dev/null; XPID=""
  done
  return 1
}
