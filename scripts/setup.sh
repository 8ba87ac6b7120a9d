#!/usr/bin/env bash
# Installs the Debian packages that a group of tasks needs, only when some are
# missing:
#   setup.sh play   building the game (and its Debian package) and playing it
#   setup.sh test   the above, and every tool the tests and benchmarks use
# As root it runs apt-get itself; otherwise through sudo.
set -euo pipefail
play=(
  build-essential cmake ninja-build pkg-config file
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libsdl2-dev libsdl2-mixer-dev
  libfluidsynth-dev timgm6mb-soundfont
  libx11-dev libxi-dev libfontconfig-dev
  libenet-dev libminiupnpc-dev libnatpmp-dev
  qt6-tools-dev qt6-l10n-tools
  fonts-sil-andika
)
test=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick x11-utils sox python3
  desktop-file-utils appstream man-db clang-format lintian
  iproute2 nftables coturn miniupnpd-nftables
)
case "${1:-}" in
  play) packages=("${play[@]}") ;;
  test) packages=("${play[@]}" "${test[@]}") ;;
  *) echo "usage: setup.sh play|test" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these Debian packages are missing and neither root nor sudo is available." >&2
  echo "setup: run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
