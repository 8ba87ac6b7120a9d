#!/usr/bin/env bash
# Builds the game and runs every test, first in a plain build, then in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh" test
jobs=$(nproc)
for kind in plain sanitize; do
  dir="$top/build-test-$kind"
  flags=(-DKRUG_TESTS=ON -DKRUG_WERROR=ON)
  [ "$kind" = sanitize ] && flags+=(-DKRUG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  echo "== $kind build"
  cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $kind tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
