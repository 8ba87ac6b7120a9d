#!/usr/bin/env bash
# F11 shows the whole window scaled to fill a 1920 x 1080 screen, its shape kept,
# black borders beside it; a match plays there; F11 again gives the window back
# at its own size, and the choice is kept for the next start. Screenshots: the
# menu and a match at full screen.
source "$(dirname "$0")/lib.bash"
start_display 1920x1080
start_game
conf="$XDG_CONFIG_HOME/krugoboy/krugoboy.conf"

# The bounds of what is not black on the screen: W H X Y.
lit_area() { convert "$WORK/$1.png" -fuzz 2% -trim -format '%w %h %X %Y' info: | tr -d '+'; }
check_filled() {
  read -r w h x y <<<"$(lit_area "$1")"
  # The window is 792 x 613, scaled by 1080 / 613: 1395 x 1080, centred.
  [ "$h" -ge 1070 ] && [ "$w" -ge 1370 ] && [ "$w" -le 1400 ] ||
    fail "$1: the lit area is $w x $h, not the whole window scaled to the screen's height"
  [ "$x" -ge 255 ] && [ "$x" -le 275 ] || fail "$1: the window starts at x $x, not centred"
}

xdotool key F11; sleep 1.5; shot full_screen_menu
check_filled full_screen_menu
grep -q '^fullScreen=true' "$conf" || fail "full screen is not kept"
kill "$GPID"; wait "$GPID" 2>/dev/null; GPID=""

# The next start is at full screen again; a match runs there.
start_game
full_view_shown() {
  local w
  for w in $(xdotool search --onlyvisible --name 'Кругобой v1.7 Beta' 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Width: 1920' && return 0
  done
  return 1
}
for _ in $(seq 50); do full_view_shown && break; sleep 0.1; done
full_view_shown || fail "the next start is not at full screen"
sleep 1; shot full_screen_start
check_filled full_screen_start
scale=$(python3 -c 'print(1080/613)')
at() { python3 -c "import sys; s=$scale; print(int(263+$1*s), int($2*s))"; }
click_scaled() {
  read -r px py <<<"$(at "$1" "$2")"
  xdotool mousemove "$px" "$py"; sleep 0.2; xdotool click 1; sleep 0.5
}
# Each click waits for its handler in the trace, for a sanitizer build on a busy
# machine may take seconds to answer; only a click that nothing answered is given
# again, so a late ИГРАТЬ never has its second click land on the panel it opened.
click_until() {
  local event=$3
  for _ in 1 2 3; do
    click_scaled "$1" "$2"
    wait_until 20 traced "$WORK" "\"event\":\"$event\"" && return 0
  done
  fail "no $event from clicks at full screen: $(tail -n 3 "$WORK/stderr")"
}
click_until 385 280 bbPlayClick   # ИГРАТЬ
click_until 184 220 bbRunClick    # ОК
hold a; sleep 3; release a
expect "red walks at full screen" "$(field "$(tail -n 1 "$(live_trace)")" RedX)" 30
shot full_screen_match
check_filled full_screen_match

xdotool key F11; sleep 1
win=$(xdotool search --onlyvisible --name 'Кругобой v1.7 Beta' | head -n 1)
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w " x " h}')
expect "the window's own size again" "$size" "792 x 613"
grep -q '^fullScreen=false' "$conf" || fail "leaving full screen is not kept"
echo PASS
