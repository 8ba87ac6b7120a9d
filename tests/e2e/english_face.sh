#!/usr/bin/env bash
# The English face: chosen by --language or by an English locale, Russian for
# every other locale and for none; a whole match played in it, each screen shot
# (SHOTS=docs/screenshots keeps them), and its demo replays in the Russian face
# to the very same trace: the face is the window's, not the match's.
source "$(dirname "$0")/lib.bash"
start_display
cp "$BUILD/generated/Angel.mid" "$WORK/Angel.mid"
RU='Кругобой v1.7 Beta'
EN='Krugoboy v1.7 Beta'

# title_of ENVIRONMENT... -- OPTIONS...: the caption of the window the game opens.
title_of() {
  local env=() title="" pid id
  while [ "$1" != -- ]; do env+=("$1"); shift; done; shift
  (cd "$WORK" && exec env -u LC_ALL -u LANGUAGE -u LANG -u LC_MESSAGES "${env[@]}" SDL_AUDIODRIVER=dummy \
     QT_QPA_PLATFORM=xcb "$GAME" "$@" >/dev/null 2>&1) &
  pid=$!
  # A sanitizer build on a loaded machine can take many seconds to show its
  # window: wait while the game runs, for at most a minute.
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$id" ] && title=$(xdotool getwindowname "$id" 2>/dev/null)
    [ -n "$title" ] && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  echo "$title"
}
while IFS='|' read -r env options expected; do
  # shellcheck disable=SC2086
  got=$(title_of $env -- $options)
  expect "with '$env' and '$options'" "$got" "${!expected}"
done <<'CASES'
||RU
LANG=C||RU
LANG=ru_RU.UTF-8||RU
LANG=de_DE.UTF-8||RU
LANG=en_GB.UTF-8||EN
LANG=ru_RU.UTF-8 LC_MESSAGES=en_US.UTF-8||EN
LC_ALL=en_US.UTF-8 LANG=ru_RU.UTF-8||EN
LANG=de_DE.UTF-8 LANGUAGE=en:de||EN
LANG=C LANGUAGE=en||RU
LANG=en_US.UTF-8|--language ru|RU
LANG=ru_RU.UTF-8|--language en|EN
CASES

# A whole match in English, first to one frag, each screen shot.
shoot() { import -window "$WIN" "$WORK/$1.png" 2>/dev/null; [ -n "${SHOTS:-}" ] && cp "$WORK/$1.png" "$SHOTS/"; true; }
TITLE=$EN start_game --fps 100 --language en --record "$WORK/match.demo"
shoot english-menu
click 385 280                       # PLAY
click 379 178                       # the frag limit
xdotool key ctrl+a; xdotool type --delay 20 1
xdotool mousemove --window "$WIN" 0 0; sleep 0.2
shoot english-match-settings
click 184 220                       # OK
hold a; hold Left; sleep 3; release a; release Left
tap KP_4 0.1; sleep 0.2; tap z 0.1
sleep 0.3; shoot english-match
sleep 3.5
tap KP_5 0.2                        # blue comes back: red scores and wins
sleep 1.5
line=$(tail -n 1 "$(live_trace)")
expect "red frags" "$(field "$line" RedFrags)" 1
# The trace holds the match's own texts, whichever face shows them.
expect "red label in the trace" "$(field "$line" lbRed)" "Фраги : 1"
echo "$(field "$line" banner)" | grep -q '"caption": "Крассный !!!"' || fail "no red banner: $line"
shoot english-winner
click 288 572                       # Menu
click 385 376                       # SOUND
xdotool mousemove --window "$WIN" 0 0; sleep 0.2
shoot english-sound-settings
click 381 308                       # OK of the sound settings
click 385 472                       # ABOUT
xdotool mousemove --window "$WIN" 0 0; sleep 0.2
shoot english-about
click 377 400                       # OK of the about panel
xdotool key F1; sleep 0.5           # the settings
xdotool mousemove --window "$WIN" 0 0; sleep 0.2
shoot english-settings
click 196 452                       # KEYS
xdotool mousemove --window "$WIN" 0 0; sleep 0.2
shoot english-keys
click 674 524                       # OK of the keys
click 556 452                       # OK of the settings
click 385 568                       # QUIT
for _ in $(seq 50); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
wait "$GPID"; code=$?; GPID=""
expect "exit code after QUIT" "$code" 0

expect_replay "the English match, replayed in Russian"
echo PASS
