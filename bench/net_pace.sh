#!/usr/bin/env bash
# Net play's pace and step over bad links, with real processes: for each link
# of the grid, MATCHES matches of two scripted game peers (a host and a guest
# playing SCRIPT, the net test's match by default) through the lossy relay
# program (krugoboy-test-relay, 127.0.0.1 only), PARALLEL at a time. For each
# link it prints the frames a second each peer ran (from its trace's frame
# numbers and session times, from frame 300 on, and over the whole match), the
# input delay in use (the key-to-screen lag, 10 ms a frame), the matches that
# went out of step (exit 3), the matches whose two confirmed traces differ, those
# whose traces differ from the script played offline, and those that did not
# end well.
#   bash bench/net_pace.sh BUILD_DIR [MATCHES] [LINK...]
# LINK is a row name of the grid below; every row when none is named.
# WINDOWS=1 runs both peers with real windows under a private Xvfb (the
# default: offscreen). DELAY=N fixes the input delay (--delay N) instead of
# the one chosen from the link. SCRIPT=FILE plays another demo. SEED=N numbers
# the relay's random draws from N on (a match's seed is N plus its number).
# A match that did not end well, or whose traces differ, is kept whole (both
# demos, traces and standard errors, the link's settings and seed in link.txt)
# in KEPT (default: BUILD_DIR/net_pace_kept), and its folder is named.
set -euo pipefail
build=$(cd "${1:?usage: net_pace.sh BUILD_DIR [MATCHES] [LINK...]}" && pwd)
matches=${2:-4}
shift $(($# >= 2 ? 2 : 1))
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/krugoboy-pace.XXXXXX)
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LC_ALL=C.UTF-8
export SDL_AUDIODRIVER=dummy
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  [ "${KEEP:-0}" = 1 ] && echo "kept in $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
if [ "${WINDOWS:-0}" = 1 ]; then
  source "$here/private_xvfb.sh"
  export QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
cp "$build/generated/Angel.mid" "$work/"

PYTHONDONTWRITEBYTECODE=1 BENCH_DIR=$here python3 - "$build" "$work" "$matches" "${SCRIPT:-$here/../tests/net/net_match.demo}" \
  "${PARALLEL:-4}" "${DELAY:-}" "${SEED:-1000}" "${KEPT:-$build/net_pace_kept}" "$@" <<'EOF'
import json, os, shutil, subprocess, sys, time
build, work, matches, script, parallel, delay, seed, kept = sys.argv[1:9]
sys.path.insert(0, os.environ["BENCH_DIR"])
from free_port import FreePorts
matches, parallel = int(matches), int(parallel)
wanted = sys.argv[9:]
# name: delay each way (ms), jitter added each way (0 to it, ms), lost,
# duplicated, held back behind later ones (shares of datagrams).
grid = {
    "local":       (0, 0, 0, 0, 0),
    "localloss5":  (0, 0, 0.05, 0, 0),
    "near":        (10, 0, 0, 0, 0),
    "rtt100":      (50, 0, 0, 0, 0),
    "rtt100loss5": (50, 0, 0.05, 0, 0),
    "rtt200":      (100, 0, 0, 0, 0),
    "rtt200loss5": (100, 0, 0.05, 0, 0),
    "rtt300":      (150, 0, 0, 0, 0),
    "rtt300loss5": (150, 0, 0.05, 0, 0),
    "harsh":       (100, 100, 0.10, 0.05, 0.10),  # 150 +- 50 ms each way
    "harsher":     (100, 200, 0.20, 0.10, 0.20),  # 200 +- 100 ms, a fifth lost
}
rows = [r for r in grid if not wanted or r in wanted]
unknown = [w for w in wanted if w not in grid]
if unknown:
    sys.exit("unknown link: " + " ".join(unknown))
game = os.path.join(build, "krugoboy")
relayExe = os.path.join(build, "tests", "krugoboy-test-relay")
ports = FreePorts(os.getpid())

def confirmed(path):
    lines, figures = [], []
    try:
        with open(path) as f:
            for line in f:
                o = json.loads(line)
                if "net" in o:
                    figures.append(o.pop("net"))
                lines.append(json.dumps(o, sort_keys=True))
    except (OSError, ValueError):
        pass
    return lines, figures

def pace(figures, fromFrame):
    pts = [(f["frame"], f["runMs"]) for f in figures if f["frame"] >= fromFrame]
    if len(pts) < 2 or pts[-1][1] <= pts[0][1]:
        return None
    return 1000.0 * (pts[-1][0] - pts[0][0]) / (pts[-1][1] - pts[0][1])

def startMatch(row, n):
    d, j, drop, dup, reorder = grid[row]
    folder = os.path.join(work, f"{row}-{n}")
    os.makedirs(folder)
    hostPort = ports.take()
    seconds = 240
    link = [str(d), str(j), str(drop), str(dup), str(reorder), str(int(seed) + n)]
    relay = subprocess.Popen([relayExe, "0", str(hostPort), str(seconds)] + link,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    relayPort = int(relay.stdout.readline().split()[-1])
    extra = ["--delay", delay] if delay else []
    with open(os.path.join(folder, "link.txt"), "w") as f:
        f.write(f"{row}: delay_ms jitter_ms drop duplicate reorder seed = {' '.join(link)}\n"
                f"peers' extra options: {' '.join(extra) or '-'}; script {script}\n"
                f"load average at the start: {' '.join(map(str, os.getloadavg()))}\n")
    def peer(host):
        name = "host" if host else "guest"
        where = [str(hostPort)] if host else [f"127.0.0.1:{relayPort}"]
        args = [game, "--host" if host else "--join"] + where + [
            "--play", script, "--trace", os.path.join(folder, name + ".jsonl"),
            "--record", os.path.join(folder, name + ".demo")] + extra
        return subprocess.Popen(args, cwd=work, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(folder, name + ".err"), "w"))
    host = peer(True)
    time.sleep(0.3)
    return {"row": row, "n": n, "folder": folder, "relay": relay, "host": host,
            "guest": peer(False), "started": time.time()}

def finish(m):
    codes = []
    for p in (m["guest"], m["host"]):
        try:
            codes.append(p.wait(timeout=max(1, 200 - (time.time() - m["started"]))))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            codes.append("timeout")
    m["relay"].kill()
    m["relay"].wait()
    h, hf = confirmed(os.path.join(m["folder"], "host.jsonl"))
    g, gf = confirmed(os.path.join(m["folder"], "guest.jsonl"))
    where = None
    if codes != [0, 0] or not h or h != g or h != offline:
        os.makedirs(kept, exist_ok=True)
        where = os.path.join(kept, time.strftime("%Y%m%d-%H%M%S-") + os.path.basename(m["folder"]))
        shutil.copytree(m["folder"], where)
        shutil.copy(offlineTrace, where)
    return {"codes": codes, "kept": where, "same": bool(h) and h == g, "offline": h == offline, "frames": len(h),
            "pace": [pace(hf, 300), pace(gf, 300)], "whole": [pace(hf, 0), pace(gf, 0)],
            "delay": [hf[-1]["delay"] if hf else None, gf[-1]["delay"] if gf else None],
            "waits": [hf[-1]["waits"] if hf else None, gf[-1]["waits"] if gf else None],
            "lag": [f[-1].get("keyLagMs") for f in (hf, gf) if f],
            "lagMax": [f[-1].get("keyLagMaxMs") for f in (hf, gf) if f],
            "delays": sorted({x["delay"] for x in hf + gf})}

# The script played offline: what both peers' traces must hold, but for the
# menu's own clicks, which are this side's screens and no part of the match.
offlineTrace = os.path.join(work, "offline.jsonl")
subprocess.run([game, "-platform", "offscreen", "--fps", "0", "--play", script, "--trace",
                offlineTrace], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
               check=True)
offline = [l for l in confirmed(offlineTrace)[0] if json.loads(l).get("event") != "bbPlayClick"]

print(f"{matches} matches a link, {'windows under Xvfb' if os.environ.get('QT_QPA_PLATFORM') == 'xcb' else 'offscreen'}, "
      f"delay {'--delay ' + delay if delay else 'chosen from the link'}, script {os.path.basename(script)}")
for row in rows:
    results, running, n = [], [], 0
    while n < matches or running:
        while n < matches and len(running) < parallel:
            running.append(startMatch(row, n))
            n += 1
        results.append(finish(running.pop(0)))
    desyncs = sum(3 in r["codes"] for r in results)
    differ = sum(not r["same"] for r in results)
    notOffline = sum(not r["offline"] for r in results)
    bad = sum(any(c not in (0,) for c in r["codes"]) for r in results)
    paces = [p for r in results for p in r["pace"] if p]
    wholes = [p for r in results for p in r["whole"] if p]
    delays = sorted({d for r in results for d in r["delays"]})
    lags = [l for r in results for l in r["lag"] if l is not None]
    lagMax = max([l for r in results for l in r["lagMax"] if l is not None] or [0])
    fmt = lambda v: f"{min(v):.1f}-{max(v):.1f} (mean {sum(v) / len(v):.1f})" if v else "-"
    print(f"{row:<12} d/j/loss/dup/reorder {grid[row]}: fps from frame 300 {fmt(paces)}, "
          f"whole match {fmt(wholes)}; delay {delays} frames, key-to-screen lag "
          f"{fmt(lags)} ms, at most {lagMax:.0f} ms; out of step {desyncs}, "
          f"traces differ {differ}, differ from the offline replay {notOffline}, not ended with 0 {bad} of {len(results)}; "
          f"frames {min(r['frames'] for r in results)}")
    for r in results:
        if r["codes"] != [0, 0] or not r["same"] or not r["offline"]:
            print("   ", r)
    sys.stdout.flush()
EOF
