#!/usr/bin/env bash
# The game built in a checkout finds its music wherever it is started from: the
# checkout's root, the build folder or a folder of its own, as a local match and
# as a net host; the working folder's own music still comes first.
source "$(dirname "$0")/lib.bash"
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
[ -e "$SOURCE/Angel.mid" ] && fail "the checkout's root holds an Angel.mid of its own, so this test proves nothing"
elsewhere="$WORK/elsewhere"; mkdir -p "$elsewhere"
for folder in "$SOURCE" "$BUILD" "$elsewhere"; do
  (cd "$folder" && SDL_AUDIODRIVER=dummy exec "$GAME" -platform offscreen --fps 0 \
     --play "$SOURCE/tests/demos/straight_throw.demo" --trace "$WORK/trace.jsonl" 2>"$WORK/stderr")
  expect "started from $folder: exit code" "$?" 0
  grep -q '"event":"frame"' "$WORK/trace.jsonl" || fail "started from $folder, the game ran no frame"
done

# A host waits for its guest instead of ending at once for want of music (a
# port that another program holds is tried again with another).
waited=""
for _ in 1 2 3; do
  (cd "$SOURCE" && SDL_AUDIODRIVER=dummy exec "$GAME" -platform offscreen --host $((20000 + RANDOM % 40000)) \
     2>"$WORK/host.stderr") &
  GPID=$!
  sleep 3
  if kill -0 "$GPID" 2>/dev/null; then waited=1; kill "$GPID"; wait "$GPID" 2>/dev/null; GPID=""; break; fi
  wait "$GPID" 2>/dev/null; GPID=""
  grep -q 'Angel.mid' "$WORK/host.stderr" && fail "the host started from the checkout found no music: $(cat "$WORK/host.stderr")"
done
[ -n "$waited" ] || fail "the host started from the checkout did not wait for a guest: $(cat "$WORK/host.stderr")"

# Music in the working folder wins over the build's.
printf 'not music' >"$elsewhere/Angel.mid"
(cd "$elsewhere" && SDL_AUDIODRIVER=dummy exec "$GAME" -platform offscreen --fps 0 \
   --play "$SOURCE/tests/demos/straight_throw.demo" 2>"$WORK/stderr")
expect "own unplayable music in the working folder: exit code" "$?" 1
grep -q 'not a valid MIDI file' "$WORK/stderr" || fail "the working folder's music was not taken: $(cat "$WORK/stderr")"
echo PASS
