#!/usr/bin/env bash
# Under a desktop scale factor the window scales as a whole, and it never opens
# larger than the screen: at scale 2 on a 1280 x 1024 screen it is scaled down
# just enough to fit; at scale 1 it keeps its own size.
source "$(dirname "$0")/lib.bash"
start_display 1280x1024
geometry() { xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
  /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }
for scale in 1 2; do
  QT_SCALE_FACTOR=$scale start_game
  read -r x y w h <<<"$(geometry)"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ] ||
    fail "scale $scale: the window lies at $x,$y, $w x $h, beyond the 1280 x 1024 screen"
  if [ "$scale" = 1 ]; then
    expect "scale 1: size" "$w x $h" "792 x 613"
  else
    # Scaled as one: the same shape, and as large as fits.
    [ "$w" -ge 1150 ] || fail "scale 2: only $w x $h"
    expect "scale 2: shape" "$(( w * 613 / 792 / 4 ))" "$(( h / 4 ))"
  fi
  kill "$GPID"; wait "$GPID" 2>/dev/null; GPID=""
done
echo PASS
