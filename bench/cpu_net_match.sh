#!/usr/bin/env bash
# A peer's CPU in a net match beside the offline game, in one run, alternating:
# under a private Xvfb with real windows, the offline game plays SCRIPT (the net
# test's match by default) at its own pace, then a host and a guest on this
# machine play the same script against each other; each round reads the CPU
# times of the offline game and of the host (and the guest) from /proc over the
# same SECONDS of the match, from the 4th second on. Prints each round's shares
# of one core and the ratio of the medians.
#   bash bench/cpu_net_match.sh BUILD_DIR [ROUNDS] [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: cpu_net_match.sh BUILD_DIR [ROUNDS] [SECONDS]}" && pwd)
rounds=${2:-5}
seconds=${3:-15}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/krugoboy-cpunet.XXXXXX)
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$work/cache}"
export LC_ALL=C.UTF-8 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} QT_QPA_PLATFORM=xcb
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/private_xvfb.sh"
cp "$build/generated/Angel.mid" "$work/"

PYTHONDONTWRITEBYTECODE=1 BENCH_DIR=$here python3 - "$build/krugoboy" "$work" "$rounds" "$seconds" \
  "${SCRIPT:-$here/../tests/net/net_match.demo}" <<'EOF'
import os, statistics, subprocess, sys, time
sys.path.insert(0, os.environ["BENCH_DIR"])
from free_port import FreePorts
game, work, rounds, seconds, script = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
hz = os.sysconf("SC_CLK_TCK")
ports = FreePorts(os.getpid())

def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        rest = f.read().rsplit(")", 1)[1].split()
    return (int(rest[11]) + int(rest[12])) / hz

def measure(procs):
    time.sleep(4)
    before, t0 = [cpu(p.pid) for p in procs], time.time()
    time.sleep(seconds)
    after, t1 = [cpu(p.pid) for p in procs], time.time()
    if any(p.poll() is not None for p in procs):
        sys.exit("a game process ended during the measurement: take fewer SECONDS")
    for p in procs:
        p.kill()
        p.wait()
    return [100 * (a - b) / (t1 - t0) for a, b in zip(after, before)]

def run(args):
    return subprocess.Popen([game] + args, cwd=work, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

offline, host, guest = [], [], []
for r in range(rounds):
    offline += measure([run(["--play", script])])
    p = ports.take()
    h = run(["--host", str(p), "--play", script])
    time.sleep(0.3)
    g = run(["--join", f"127.0.0.1:{p}", "--play", script])
    hs, gs = measure([h, g])
    host.append(hs)
    guest.append(gs)
    print(f"round {r + 1}: offline {offline[-1]:.1f} %, host {hs:.1f} %, guest {gs:.1f} % of one core")
    sys.stdout.flush()
mo, mh, mg = statistics.median(offline), statistics.median(host), statistics.median(guest)
print(f"median over {rounds} rounds of {seconds:.0f} s: offline {mo:.1f} %, host {mh:.1f} %, "
      f"guest {mg:.1f} %; host / offline {mh / mo:.2f}, guest / offline {mg / mo:.2f}")
EOF
