# Sourced by the benchmark scripts: starts an Xvfb of their own on the first free
# display number from :300, exports DISPLAY and sets xpid for the caller's cleanup.
xpid=""
for n in $(seq 300 400); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  export DISPLAY=:$n
  for _ in $(seq 400); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
  break
done
