#!/usr/bin/env bash
# Docks and task bars match a window with its menu entry by the window's class:
# the class part of the real window's WM_CLASS is the entry's StartupWMClass,
# also when the program file has another name (which names the instance).
source "$(dirname "$0")/lib.bash"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
entry="$SOURCE/dist/org.krugoboy.Krugoboy.desktop"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wm_class" ] || fail "the menu entry has no StartupWMClass"
start_display
mkdir -p "$WORK/bin" && cp "$GAME" "$WORK/bin/krugoboy-renamed"
for program in "$GAME" "$WORK/bin/krugoboy-renamed"; do
  GAME=$program start_game
  class=$(xprop -id "$WIN" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\1 \2/p')
  expect "$(basename "$program"): WM_CLASS" "$class" "$(basename "$program") $wm_class"
  kill "$GPID"; wait "$GPID" 2>/dev/null; GPID=""
done
echo PASS
