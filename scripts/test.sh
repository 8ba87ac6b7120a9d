#!/usr/bin/env bash
# Checks the format, then builds the game and runs every test, first in a plain
# build, then in a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# both with warnings as errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" test
bash "$top/scripts/format-check.sh"
jobs=${JOBS:-$(nproc)} # JOBS=N on a shared machine
for kind in plain sanitize; do
  dir="$top/build-test-$kind"
  flags=(-DKRUG_TESTS=ON -DKRUG_WERROR=ON)
  [ "$kind" = sanitize ] && flags+=(-DKRUG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  echo "== $kind build"
  cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $kind tests"
  if [ "$kind" = plain ]; then
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
  else
    # The net match's process tests play real game processes against the clock;
    # a sanitizer build keeps that pace only with the machine to itself, so they
    # run one at a time after the rest.
    (cd "$dir" && ctest --output-on-failure -j "$jobs" -E '^PeerProcesses\.' &&
      ctest --output-on-failure -j 1 -R '^PeerProcesses\.')
  fi
done
