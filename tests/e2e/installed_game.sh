#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives a desktop game: the program, its
# music, a valid menu entry and metainfo, the icon at every size of the theme and
# the man page; the installed program starts from any folder and finds its music.
source "$(dirname "$0")/lib.bash"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
ID=org.krugoboy.Krugoboy
PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "install: $(cat "$WORK/install.log")"

for file in bin/krugoboy share/krugoboy/Angel.mid share/applications/$ID.desktop \
            share/metainfo/$ID.metainfo.xml share/man/man6/krugoboy.6.gz share/doc/krugoboy/copyright; do
  [ -f "$PREFIX/$file" ] || fail "not installed: $file"
done
for size in 16 22 24 32 48 64 128 256; do
  icon="$PREFIX/share/icons/hicolor/${size}x${size}/apps/$ID.png"
  [ -f "$icon" ] || fail "no ${size} px icon"
  expect "icon size" "$(identify -format '%wx%h' "$icon")" "${size}x${size}"
done
# Drawn at its size, not blown up from 32 px: its edge is sharp, so far fewer of
# its pixels are part see-through than in the 32 px icon scaled to 256 px.
blurred() { convert "$@" -alpha extract -fx '(u>0.02&&u<0.98)' -format '%[fx:mean]' info:; }
icons="$PREFIX/share/icons/hicolor"
big=$(blurred "$icons/256x256/apps/$ID.png")
scaled=$(blurred "$icons/32x32/apps/$ID.png" -resize 256x256)
awk -v b="$big" -v s="$scaled" 'BEGIN { exit !(b * 3 < s) }' ||
  fail "the 256 px icon is as soft as a scaled 32 px one ($big against $scaled)"

desktop-file-validate "$PREFIX/share/applications/$ID.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$PREFIX/share/metainfo/$ID.metainfo.xml" >"$WORK/appstream.log" 2>&1 ||
  fail "appstreamcli: $(cat "$WORK/appstream.log")"
grep -qx "Icon=$ID" "$PREFIX/share/applications/$ID.desktop" || fail "the entry names another icon"
grep -qx "Exec=krugoboy" "$PREFIX/share/applications/$ID.desktop" || fail "the entry starts another program"
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$PREFIX/share/metainfo/$ID.metainfo.xml" ||
  fail "the metainfo names another menu entry"
# The meeting server's unit starts it where this prefix put it.
grep -qx "ExecStart=$PREFIX/bin/krugoboy-meet" "$PREFIX/lib/systemd/system/krugoboy-meet.service" ||
  fail "the unit starts another program: $(grep ExecStart= "$PREFIX/lib/systemd/system/krugoboy-meet.service")"
[ -x "$PREFIX/bin/krugoboy-meet" ] || fail "not installed: bin/krugoboy-meet"
man --warnings -l "$PREFIX/share/man/man6/krugoboy.6.gz" >/dev/null 2>"$WORK/man.log" || true
[ -s "$WORK/man.log" ] && fail "man page: $(cat "$WORK/man.log")"

GAME="$PREFIX/bin/krugoboy"
play() { # play FOLDER: the installed game plays a demo offscreen from FOLDER
  (cd "$1" && SDL_AUDIODRIVER=dummy exec "$GAME" -platform offscreen --fps 0 \
     --play "$SOURCE/tests/demos/straight_throw.demo" --trace "$1/trace.jsonl" 2>"$1/stderr")
}
run="$WORK/run"; mkdir -p "$run"
play "$run"; code=$?
expect "installed game, music from the data folder: exit code" "$code" 0
grep -q '"event":"frame"' "$run/trace.jsonl" || fail "the installed game ran no frame"

# A player's own music file in the working folder wins over the installed one.
printf 'not music' >"$run/Angel.mid"
play "$run"; code=$?
expect "own unplayable music file: exit code" "$code" 1
grep -q 'not a valid MIDI file' "$run/stderr" || fail "the working folder's file was not taken: $(cat "$run/stderr")"
rm "$run/Angel.mid"

# Without the data folder's copy, one next to the program is used.
mv "$PREFIX/share/krugoboy/Angel.mid" "$PREFIX/bin/Angel.mid"
play "$run"; code=$?
expect "music next to the program: exit code" "$code" 0

# With none, the start fails and says what it looked for, and where.
rm "$PREFIX/bin/Angel.mid"
play "$run"; code=$?
expect "no music: exit code" "$code" 1
grep -q "\"Angel.mid\" in $run, $PREFIX/share/krugoboy, $PREFIX/bin" "$run/stderr" ||
  fail "the message does not say where it looked: $(cat "$run/stderr")"
echo PASS
