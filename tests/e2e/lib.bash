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
# No desktop bus here, as on a desktop there always is one: without an address
# the bus library forks to start one, and a fork beside a sanitizer build's busy
# threads can leave the child stuck in the sanitizer's allocator and the game
# waiting on it for good. An address that leads nowhere fails at once.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-desktop-bus"
# A test's host asks no router of the machine's network to forward its port
# (a test that means it, in namespaces of its own, unsets this).
export KRUGOBOY_NO_PORT_MAP=1
# The game's own Russian face, whatever the machine's locale.
export LC_ALL=C.UTF-8
unset LANGUAGE
XPID=""
GPID=""
WIN=""
STOP_PIDS="" # more processes of the test's, ended with it (stop_at_exit)
MEET_PID=""

cleanup() {
  for pid in $GPID $STOP_PIDS $MEET_PID $XPID; do kill "$pid" 2>/dev/null; done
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

# stop_at_exit PID...: processes the test started besides the game, ended with it.
stop_at_exit() { STOP_PIDS="$STOP_PIDS $*"; }

# wait_until SECONDS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds; false when SECONDS passed first.
wait_until() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  "$@" 2>/dev/null
}

# start_meeting_server: the meeting server on a free port of the loopback, ended
# with the test; MEET_AT is its address for --meet. LAN is a local-network search
# address for --lan on the loopback only, with a port of this run's own.
start_meeting_server() {
  "$BUILD/meet/krugoboy-meet" --port 0 --bind 127.0.0.1 >"$WORK/meet.out" 2>"$WORK/meet.err" &
  MEET_PID=$!
  wait_until 5 grep -q '^listening on' "$WORK/meet.out"
  local port
  port=$(sed -n 's/^listening on //p' "$WORK/meet.out")
  [ -n "$port" ] || fail "the meeting server did not start: $(cat "$WORK/meet.err")"
  MEET_AT=127.0.0.1:$port
  LAN=127.255.255.255:$((20000 + $$ % 20000))
}

# another_window FOLDER [game options...]: one more player's game under the
# display, in a folder of its own with its own settings and trace, started as a
# player starts it, meeting at MEET_AT and searching LAN; its pid in NEWPID (ended
# with the test), its window (not one of those in SEEN) in NEWWIN.
another_window() {
  local folder=$1 w
  shift
  mkdir -p "$folder"
  (cd "$folder" && cp "$BUILD/generated/Angel.mid" . && XDG_CONFIG_HOME=$folder/config SDL_AUDIODRIVER=dummy \
     QT_QPA_PLATFORM=xcb exec "$GAME" --trace "$folder/trace.jsonl" --meet "$MEET_AT" --lan "$LAN" "$@" \
     >"$folder/stdout" 2>"$folder/stderr") &
  NEWPID=$!
  stop_at_exit $NEWPID
  NEWWIN=""
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "Кругобой v1.7 Beta" 2>/dev/null); do
      [[ " ${SEEN:-} " == *" $w "* ]] || NEWWIN=$w
    done
    [ -n "$NEWWIN" ] && break
    sleep 0.1
  done
  [ -n "$NEWWIN" ] || fail "the window of $folder did not appear: $(tail -n 5 "$folder/stderr")"
  sleep 0.5
}

# The online screen of the window WIN: opened from the menu (ИГРАТЬ, ПО СЕТИ), a
# match created there by the game in FOLDER (its code in CODE), or the code typed.
open_online_screen() {
  click 385 280   # ИГРАТЬ
  click 384 220   # ПО СЕТИ
}
create_match() {
  click 252 188   # СОЗДАТЬ МАТЧ
  wait_until 10 grep -q '^match code: ' "$1/stderr"
  CODE=$(sed -n 's/^match code: //p' "$1/stderr" | head -n 1)
  [ -n "$CODE" ] || fail "the host got no match code: $(cat "$1/stderr")"
}
type_code() {
  click 397 237   # the code field
  xdotool type --delay 50 "$CODE"
}

# live_trace [FOLDER]: the trace of the game running in FOLDER ($WORK unless
# told), which is written under a temporary name beside trace.jsonl until the run
# ends. A game a test killed leaves its own there, so the newest is the running one's.
live_trace() {
  local f folder=${1:-$WORK}
  for f in $(ls -t "$folder"/trace.jsonl.partial-* 2>/dev/null) "$folder/trace.jsonl"; do
    [ -e "$f" ] && { echo "$f"; return 0; }
  done
  fail "no trace is being written in $folder"
}
# traced FOLDER PATTERN: the game in FOLDER has traced a line that matches.
traced() { grep -q "$2" "$(live_trace "$1")"; }
# last_frame TRACE: the frame of its last line (whose event the frame follows:
# a sprite's "frame" is its picture's).
last_frame() { grep -o '"event":"[^"]*","frame":[0-9]*' "$1" | tail -n 1 | sed 's/.*"frame"://'; }
# reached FOLDER FRAME: the game in FOLDER has traced frame FRAME.
reached() { [ "$(last_frame "$(live_trace "$1")")" -ge "$2" ]; }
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

# expect_same_trace [--frames FROM TO] [--own-panels] WHAT TRACE WANTED: TRACE
# holds WANTED's lines (those of frames FROM to TO, when told), but for the link
# figures, which each peer measures for itself, and with --own-panels the
# panels, each player's own screens. A live trace's last line, not yet whole, is
# left out. WHAT names the comparison in a failure.
expect_same_trace() {
  local from=-1 to=-1 drop=net
  while [ "${1#--}" != "$1" ]; do
    case $1 in
      --frames) from=$2 to=$3; shift 3 ;;
      --own-panels) drop=net,panels; shift ;;
      *) fail "expect_same_trace: no option $1" ;;
    esac
  done
  local what=$1 differs
  differs=$(python3 - "$2" "$3" "$from" "$to" "$drop" 2>&1 <<'PY'
import json, sys
trace, wanted, first, last, drop = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5].split(",")
def lines(path):
    out = []
    for line in open(path, encoding="utf-8").read().split("\n")[:-1]:
        d = json.loads(line)
        if first >= 0 and not first <= d["frame"] <= last:
            continue
        for k in drop:
            d.pop(k, None)
        out.append(json.dumps(d, sort_keys=True, ensure_ascii=False))
    return out
got, want = lines(trace), lines(wanted)
if not want:
    sys.exit(f"no line to compare in {wanted}")
for i, (g, w) in enumerate(zip(got, want)):
    if g != w:
        sys.exit(f"line {i + 1} of those compared differs:\n  {g[:400]}\n  {w[:400]} (wanted)")
if len(got) != len(want):
    sys.exit(f"{len(got)} lines, {len(want)} wanted")
PY
  ) || fail "$what: $differs"
}
