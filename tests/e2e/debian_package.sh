#!/usr/bin/env bash
# `cpack -G DEB` makes a package of the installed files whose dependencies are the
# program's runtime libraries (the router port mapping's among them), the
# soundfont and the font: no build or test tool.
# The program lies where Debian's games keep theirs, and lintian finds no error
# and no warning in it.
source "$(dirname "$0")/lib.bash"
(cd "$BUILD" && cpack -G DEB -B "$WORK/deb" >"$WORK/cpack.log" 2>&1) || fail "cpack: $(cat "$WORK/cpack.log")"
deb=$(ls "$WORK"/deb/krugoboy_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package made"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libsdl2-mixer-2.0-0 libfluidsynth3 libx11-6 libminiupnpc17 libnatpmp1 \
              timgm6mb-soundfont fonts-sil-andika; do
  echo "$depends" | grep -q "\b$needed\b" || fail "the package does not depend on $needed: $depends"
done
echo "$depends" | grep -Eq -- '-dev\b|googletest|benchmark|xvfb|xdotool|imagemagick|sox|cmake' &&
  fail "the package depends on a build or test tool: $depends"
expect "section" "$(dpkg-deb -f "$deb" Section)" games
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/games/krugoboy ./usr/share/krugoboy/Angel.mid ./usr/share/man/man6/krugoboy.6.gz \
            ./usr/share/doc/krugoboy/copyright ./usr/share/doc/krugoboy/changelog.gz ./usr/share/applications/org.krugoboy.Krugoboy.desktop \
            ./usr/share/icons/hicolor/256x256/apps/org.krugoboy.Krugoboy.png ./usr/share/metainfo/org.krugoboy.Krugoboy.metainfo.xml \
            ./usr/games/krugoboy-meet ./usr/share/man/man6/krugoboy-meet.6.gz ./usr/lib/systemd/system/krugoboy-meet.service \
            ./usr/share/doc/krugoboy/examples/krugoboy-meet-turnserver.conf; do
  echo "$files" | grep -qx -- "$file" || fail "the package lacks $file"
done
echo "$files" | grep -q '^\./usr/bin/' && fail "the package still has usr/bin/: $(echo "$files" | grep '^\./usr/bin/')"
# The service unit starts the meeting server where the package put it.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/krugoboy-meet.service >"$WORK/unit"
grep -qx 'ExecStart=/usr/games/krugoboy-meet' "$WORK/unit" || fail "the unit starts another program: $(grep ExecStart= "$WORK/unit")"
# The copyright file is in Debian's machine-readable format and names a licence
# for every file.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/krugoboy/copyright >"$WORK/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$WORK/copyright" ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Files: \*' "$WORK/copyright" || fail "the copyright file does not cover every file"
# The menu entry starts the program the package ships, by the name the manual
# page gives it.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/org.krugoboy.Krugoboy.desktop >"$WORK/entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$WORK/entry")
echo "$files" | grep -qx -- "./usr/games/$exec_name" || fail "the menu entry starts $exec_name, which is not in usr/games"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man6/krugoboy.6.gz | gzip -dc | grep -q "^\.B $exec_name\$" ||
  fail "the manual page does not name $exec_name"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh test installs it)"
lintian --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'running with root privileges' "$WORK/lintian.log")"
grep -E '^(E|W): ' "$WORK/lintian.log" && fail "lintian reports the above"
echo PASS
