#!/usr/bin/env bash
# Two homes behind routers that do NAT (nftables masquerade, inbound only for
# what went out), a public network with the meeting server: the host gets a
# code, the guest finds it, and they play one match straight through both
# routers (hole punching, the relay unused). The match agrees frame for frame
# with the offline replay of the demo the host recorded. Behind a router that
# gives each destination a new port, the guest takes a TURN relay (coturn in
# the public network) and the match agrees the same way. Everything runs in
# namespaces this test makes and removes.
source "$(dirname "$0")/lib.bash"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: meet_homes needs root to make network namespaces (CI runs as root)" >&2
  exit 0
fi
for tool in ip nft python3 turnserver; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
MEET=$BUILD/meet/krugoboy-meet
DEMO=$(cd "$(dirname "$0")/../net" && pwd)/net_match.demo
# Names of this run only, so that runs beside each other do not meet.
P=km$$
NS_PUB=${P}pub NS_RA=${P}ra NS_RB=${P}rb NS_HA=${P}ha NS_HB=${P}hb
PIDS=()
teardown() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for ns in $NS_PUB $NS_RA $NS_RB $NS_HA $NS_HB; do ip netns del $ns 2>/dev/null; done
  cleanup
}
trap teardown EXIT
in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

for ns in $NS_PUB $NS_RA $NS_RB $NS_HA $NS_HB; do
  ip netns add $ns || fail "cannot make namespace $ns"
  in_ns $ns ip link set lo up
done
# The public network: a bridge in the public namespace, the meeting server on it.
in_ns $NS_PUB ip link add br0 type bridge
in_ns $NS_PUB ip addr add 198.51.100.1/24 dev br0
in_ns $NS_PUB ip link set br0 up
# home LETTER ROUTER HOME WAN_ADDRESS LAN_PREFIX
home() {
  local letter=$1 router=$2 house=$3 wan=$4 lan=$5
  ip link add ${P}w$letter type veth peer name ${P}p$letter
  ip link set ${P}w$letter netns $router
  ip link set ${P}p$letter netns $NS_PUB
  in_ns $router ip link set ${P}w$letter name wan
  in_ns $router ip addr add $wan/24 dev wan
  in_ns $router ip link set wan up
  in_ns $NS_PUB ip link set ${P}p$letter master br0
  in_ns $NS_PUB ip link set ${P}p$letter up
  ip link add ${P}l$letter type veth peer name ${P}h$letter
  ip link set ${P}l$letter netns $router
  ip link set ${P}h$letter netns $house
  in_ns $router ip link set ${P}l$letter name lan
  in_ns $router ip addr add $lan.1/24 dev lan
  in_ns $router ip link set lan up
  in_ns $house ip link set ${P}h$letter name eth0
  in_ns $house ip addr add $lan.2/24 dev eth0
  in_ns $house ip link set eth0 up
  in_ns $house ip route add default via $lan.1
  in_ns $router sysctl -qw net.ipv4.ip_forward=1
}
home a $NS_RA $NS_HA 198.51.100.2 192.168.1
home b $NS_RB $NS_HB 198.51.100.3 192.168.2
# nat ROUTER [random]: masquerade on the way out (keeping the port where it
# can, or a new random one for every destination), and in only what answers.
# Like a home router it drops what nobody asked for on its own address too: a
# dropped packet leaves no connection behind that would take the port a later
# punch needs.
nat() {
  local how=""
  [ "${2:-}" = random ] && how=" fully-random"
  in_ns $1 nft -f - <<EOF || fail "nftables refused the router's rules"
flush ruleset
table ip home {
  chain outward { type nat hook postrouting priority srcnat; oifname "wan" masquerade$how; }
  chain through {
    type filter hook forward priority filter; policy drop;
    ct state established,related accept
    iifname "lan" oifname "wan" accept
  }
  chain guard {
    type filter hook input priority filter; policy accept;
    iifname "wan" ct state != { established, related } drop
  }
}
EOF
}
nat $NS_RA
nat $NS_RB

# The relay: coturn with the TURN REST API secret it shares with the meeting
# server (made for this run, kept in the run's folder only).
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$WORK/secret"
chmod 600 "$WORK/secret"
cat >"$WORK/turnserver.conf" <<CONF
listening-ip=198.51.100.1
relay-ip=198.51.100.1
listening-port=3478
min-port=49152
max-port=49999
realm=krugoboy
use-auth-secret
static-auth-secret=$(cat "$WORK/secret")
userdb=$WORK/turndb
pidfile=$WORK/turnserver.pid
no-tcp
no-tls
no-dtls
no-tcp-relay
no-cli
log-file=$WORK/turnserver.log
CONF
chmod 600 "$WORK/turnserver.conf"
in_ns $NS_PUB turnserver -c "$WORK/turnserver.conf" >/dev/null 2>&1 &
PIDS+=($!)
in_ns $NS_PUB "$MEET" --bind 198.51.100.1 --relay 198.51.100.1:3478 \
  --relay-secret-file "$WORK/secret" >"$WORK/meet.out" 2>"$WORK/meet.err" &
PIDS+=($!)
for _ in $(seq 50); do grep -q "listening on 27961" "$WORK/meet.out" && break; sleep 0.1; done
grep -q "listening on 27961" "$WORK/meet.out" || fail "the meeting server did not start: $(cat "$WORK/meet.err")"

# peer NAMESPACE NAME OPTIONS...: a scripted peer of the net match demo.
peer() {
  local ns=$1 name=$2; shift 2
  (cd "$WORK" && in_ns $ns env SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen \
     "$GAME" "$@" --play "$DEMO" --trace "$WORK/$name.jsonl" >"$WORK/$name.out" 2>"$WORK/$name.err") &
  PIDS+=($!)
  LAST=$!
}
code_of_host() {
  for _ in $(seq 100); do
    grep -q "match code: " "$WORK/host.err" 2>/dev/null && break
    sleep 0.1
  done
  sed -n 's/^match code: //p' "$WORK/host.err" | head -n 1
}
# waits ends PID SECONDS: 0 when the process ended by itself in time.
ends() {
  for _ in $(seq $(($2 * 10))); do kill -0 $1 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
# The trace lines without the net figures, which each peer measures for itself.
confirmed() {
  python3 -c 'import json,sys
for line in open(sys.argv[1]):
    o = json.loads(line); o.pop("net", None); print(json.dumps(o, sort_keys=True))' "$1"
}

# match WHAT: a host and a guest that finds it by its code play the net match
# demo to its end; both end well, their traces agree, and the host's demo plays
# back offline to the same trace. WHAT names the match in what fails.
match() {
  local what=$1 code host guest host_code guest_code
  rm -f "$WORK/host.err" "$WORK/host.demo"
  peer $NS_HA host --host 27960 --meet 198.51.100.1 --record "$WORK/host.demo"
  host=$LAST
  code=$(code_of_host)
  [ -n "$code" ] || fail "the $what host got no match code: $(cat "$WORK/host.err")"
  peer $NS_HB guest --join "$code" --meet 198.51.100.1
  guest=$LAST
  ends $guest 150 || fail "the $what guest did not end: $(cat "$WORK/guest.err")"
  ends $host 20 || fail "the $what host did not end: $(cat "$WORK/host.err")"
  wait $guest; guest_code=$?
  wait $host; host_code=$?
  [ $guest_code -eq 0 ] || fail "the $what guest ended with $guest_code: $(cat "$WORK/guest.err")"
  [ $host_code -eq 0 ] || fail "the $what host ended with $host_code: $(cat "$WORK/host.err")"
  confirmed "$WORK/host.jsonl" >"$WORK/host.lines"
  confirmed "$WORK/guest.jsonl" >"$WORK/guest.lines"
  [ "$(wc -l <"$WORK/host.lines")" -gt 2000 ] || fail "the $what match was short: $(wc -l <"$WORK/host.lines") lines"
  cmp -s "$WORK/host.lines" "$WORK/guest.lines" || fail "the $what host's and guest's traces differ"
  (cd "$WORK" && SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen "$GAME" --fps 0 \
     --play "$WORK/host.demo" --trace "$WORK/replay.jsonl" >/dev/null 2>&1) ||
    fail "the $what host's demo does not play back"
  confirmed "$WORK/replay.jsonl" >"$WORK/replay.lines"
  cmp -s "$WORK/host.lines" "$WORK/replay.lines" || fail "the offline replay differs from the $what match"
  echo "$what: $(wc -l <"$WORK/host.lines") frames and handlers agree with the offline replay"
}

# 1. Two ordinary home routers: punched through.
match punched
grep -q "through the relay" "$WORK/guest.err" && fail "the match went through the relay though the routers could be punched"

# 2. The guest's router gives each destination a port of its own: the host's
# punches go to a port nobody listens on, and the guest's calls come from one
# the host's router never sent to. The guest then takes the relay.
nat $NS_RB random
match relayed
grep -q "the match goes through the relay at 198.51.100.1:" "$WORK/guest.err" ||
  fail "the guest did not say it went through the relay: $(cat "$WORK/guest.err")"
echo PASS
