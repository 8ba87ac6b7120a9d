# Shared by the end-to-end tests: a private Xvfb, the real game in a folder of
# its own, xdotool to drive it and the frame trace to check what happened.
# Usage from a test: source lib.bash; start_display; start_game [options]; ...
set -u
GAME=${1:?usage: test.sh GAME BUILD_DIR}
BUILD=${2:?usage: test.sh GAME BUILD_DIR}
WORK=$(mktemp -d /tmp/krugoboy-e2e.XXXXXX)
# The player's settings of a test's runs stay with the test, never the machine's.
export XDG_CONFIG_HOME="$WORK/config"
# The game keeps its rendered music in the cache folder: the test's own.
export XDG_CACHE_HOME="$WORK/cache"
# A test's host asks no router of the machine's network to forward its port
# (a test that means it, in namespaces of its own, unsets this).
export KRUGOBOY_NO_PORT_MAP=1
# The game's own Russian face, whatever the machine's locale.
export LC_ALL=C.UTF-8
unset LANGUAGE
XPID=""
GPID=""
WIN=""

cleanup() {
  [ -n "$GPID" ] && kill "$GPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP_E2E:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# start_display [WIDTHxHEIGHT]: a private X server, 1024x768 unless told, on numbers
# no other test program of ours uses (the key reader tests take 150-299).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/private_display.bash"
start_display() {
  private_display 500 699 "${1:-1024x768}" 100 || fail "no display could be started"
}

# start_game [game options...]: runs the game in $WORK with the music file; the
# window is found by its caption, TITLE (the Russian face's unless told).
start_game() {
  cp "$BUILD/generated/Angel.mid" "$WORK/Angel.mid"
  (cd "$WORK" && SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb exec "$GAME" --trace "$WORK/trace.jsonl" "$@" \
     >"$WORK/stdout" 2>"$WORK/stderr") &
  GPID=$!
  # Up to 30 s: a sanitizer build on a busy machine can take several seconds to start.
  for _ in $(seq 300); do
    WIN=$(xdotool search --onlyvisible --name "${TITLE:-Кругобой v1.7 Beta}" 2>/dev/null | head -n 1)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  if [ -z "$WIN" ]; then
    # How the game ended and what it said, so that a rare failure can be read.
    local how="still running"
    kill -0 "$GPID" 2>/dev/null || { wait "$GPID"; how="ended with $?"; }
    fail "the game window did not appear (the game $how; its standard error: $(tail -n 20 "$WORK/stderr"))"
  fi
  sleep 0.5
}

click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.3; }
hold() { xdotool keydown "$1"; }
release() { xdotool keyup "$1"; }
tap() { xdotool keydown "$1"; sleep "${2:-0.15}"; xdotool keyup "$1"; }
shot() { import -window root "$WORK/$1.png" 2>/dev/null; [ -n "${SHOTS:-}" ] && cp "$WORK/$1.png" "$SHOTS/"; true; }

# live_trace: the trace of the running game, which is written under a temporary
# name beside trace.jsonl until the run ends. A game a test killed leaves its own
# there, so the newest is the running one's.
live_trace() {
  local f
  for f in $(ls -t "$WORK"/trace.jsonl.partial-* 2>/dev/null) "$WORK/trace.jsonl"; do
    [ -e "$f" ] && { echo "$f"; return 0; }
  done
  fail "no trace is being written"
}
# last_event NAME: the last trace line of that event.
last_event() { grep "\"event\":\"$1\"" "$(live_trace)" | tail -n 1; }
# field LINE KEY: a top-level value of a trace line.
field() { python3 -c 'import json,sys; v=json.loads(sys.argv[1])[sys.argv[2]]; print(json.dumps(v, ensure_ascii=False) if isinstance(v,(dict,list)) else v)' "$1" "$2"; }
expect() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }
# expect_replay WHAT: the run's demo ($WORK/match.demo) plays back without a
# window to the trace the live run wrote ($WORK/trace.jsonl); WHAT says in a
# failure which run it was.
expect_replay() {
  (cd "$WORK" && SDL_AUDIODRIVER=dummy timeout 60 "$GAME" -platform offscreen --fps 0 \
     --play "$WORK/match.demo" --trace "$WORK/replay.jsonl" 2>"$WORK/replay.err")
  expect "$1: playback exit code" "$?" 0
  cmp -s "$WORK/trace.jsonl" "$WORK/replay.jsonl" ||
    fail "$1: playback differs from the live run: $(diff "$WORK/trace.jsonl" "$WORK/replay.jsonl" | head -n 5)"
}
