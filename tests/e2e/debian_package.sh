#!/usr/bin/env bash
# `cpack -G DEB` makes a package of the installed files whose dependencies are the
# program's runtime libraries, the soundfont and the font: no build or test tool.
source "$(dirname "$0")/lib.bash"
(cd "$BUILD" && cpack -G DEB -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) || fail "cpack: $(cat "$WORK/cpack.log")"
deb=$(ls "$WORK"/deb/krugoboy_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package made"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libsdl2-mixer-2.0-0 libfluidsynth3 libx11-6 timgm6mb-soundfont fonts-sil-andika; do
  echo "$depends" | grep -q "\b$needed\b" || fail "the package does not depend on $needed: $depends"
done
echo "$depends" | grep -Eq -- '-dev\b|googletest|benchmark|xvfb|xdotool|imagemagick|sox|cmake' &&
  fail "the package depends on a build or test tool: $depends"
expect "section" "$(dpkg-deb -f "$deb" Section)" games
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/krugoboy ./usr/share/krugoboy/Angel.mid ./usr/share/applications/org.krugoboy.Krugoboy.desktop \
            ./usr/share/icons/hicolor/256x256/apps/org.krugoboy.Krugoboy.png ./usr/share/metainfo/org.krugoboy.Krugoboy.metainfo.xml \
            ./usr/bin/krugoboy-meet ./usr/share/man/man6/krugoboy-meet.6 ./usr/lib/systemd/system/krugoboy-meet.service \
            ./usr/share/doc/krugoboy/examples/krugoboy-meet-turnserver.conf; do
  echo "$files" | grep -qx -- "$file" || fail "the package lacks $file"
done
echo PASS
