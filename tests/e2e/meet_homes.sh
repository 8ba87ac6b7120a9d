#!/usr/bin/env bash
# Two homes behind routers that do NAT (nftables masquerade, inbound only for
# what went out), a public network with the meeting server: the host gets a
# code, the guest finds it, and they play one match straight through both
# routers (hole punching, the relay unused). The match agrees frame for frame
# with the offline replay of the demo the host recorded. Behind a router that
# gives each destination a new port, the guest takes a TURN relay (coturn in
# the public network) and the match agrees the same way; behind the host's
# router that does so the host takes the relay, and behind two such routers
# both do, and coturn carries the match from one relayed address to the
# other. Everything runs in
# namespaces this test makes and removes. A router that forwards ports on
# request (miniupnpd, by NAT-PMP and by UPnP IGD) lets a guest on the public
# side call the host straight while it hosts, and holds no mapping after.
source "$(dirname "$0")/lib.bash"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: meet_homes needs root to make network namespaces (CI runs as root)" >&2
  exit 0
fi
PATH=$PATH:/usr/sbin
for tool in ip nft python3 turnserver miniupnpd; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
MEET=$BUILD/meet/krugoboy-meet
# The host may ask these namespaces' routers to forward its port: they are the test's own.
unset KRUGOBOY_NO_PORT_MAP
DEMO=$(cd "$(dirname "$0")/../net" && pwd)/net_match.demo
# Names of this run only, so that runs beside each other do not meet.
P=km$$
NS_PUB=${P}pub NS_RA=${P}ra NS_RB=${P}rb NS_HA=${P}ha NS_HB=${P}hb NS_RC=${P}rc NS_HC=${P}hc
PIDS=()
teardown() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  for ns in $NS_PUB $NS_RA $NS_RB $NS_HA $NS_HB $NS_RC $NS_HC; do ip netns del $ns 2>/dev/null; done
  cleanup
}
trap teardown EXIT
in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

for ns in $NS_PUB $NS_RA $NS_RB $NS_HA $NS_HB $NS_RC $NS_HC; do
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
# A third home, where a watcher sits.
home c $NS_RC $NS_HC 198.51.100.4 192.168.3
# nat ROUTER [random]: masquerade on the way out (keeping the port where it
# can, or a new random one for every destination), and in only what answers.
# Like a home router it drops what nobody asked for on its own address too: a
# dropped packet leaves no connection behind that would take the port a later
# punch needs. What a forwarded port brings in (DNAT) goes through.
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
    ct status dnat accept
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
nat $NS_RC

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
# Servers start by ip netns exec itself, so that their own process ids are the
# ones kept (a background shell function would leave them running at the end).
ip netns exec $NS_PUB turnserver -c "$WORK/turnserver.conf" >/dev/null 2>&1 &
PIDS+=($!)
ip netns exec $NS_PUB "$MEET" --bind 198.51.100.1 --relay 198.51.100.1:3478 \
  --relay-secret-file "$WORK/secret" >"$WORK/meet.out" 2>"$WORK/meet.err" &
PIDS+=($!)
for _ in $(seq 50); do grep -q "listening on 27961" "$WORK/meet.out" && break; sleep 0.1; done
grep -q "listening on 27961" "$WORK/meet.out" || fail "the meeting server did not start: $(cat "$WORK/meet.err")"

# run NAMESPACE NAME OPTIONS...: the game without a window in a home, its
# trace and output kept under NAME; peer: a scripted peer of the net match demo.
run() {
  local ns=$1 name=$2; shift 2
  (cd "$WORK" && in_ns $ns env SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen \
     "$GAME" "$@" --trace "$WORK/$name.jsonl" >"$WORK/$name.out" 2>"$WORK/$name.err") &
  PIDS+=($!)
  LAST=$!
}
peer() { run "$@" --play "$DEMO"; }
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

# What coturn sends from one relayed address to another (relay to relay) is
# counted in the public namespace.
in_ns $NS_PUB nft -f - <<EOF || fail "nftables refused the relay's counter"
table ip relay {
  counter between_relays { }
  chain out {
    type filter hook output priority filter; policy accept;
    ip saddr 198.51.100.1 ip daddr 198.51.100.1 udp sport 49152-49999 udp dport 49152-49999 counter name between_relays
  }
}
EOF
between_relays() { in_ns $NS_PUB nft list counter ip relay between_relays | sed -n 's/.*packets \([0-9]*\).*/\1/p'; }

# watched_as_played WAY: the watcher ended well, each frame it traced is the
# players' (from the one it came in at to the end), and it came the WAY it
# should: straight to the host, through its own relay, to the host's relay,
# or from its relay to the host's.
watched_as_played() {
  local way=$1 said="the match goes through the relay at 198.51.100.1:"
  ends $WATCHER 30 || fail "$label: the watcher did not end: $(cat "$WORK/watcher.err")"
  wait $WATCHER || fail "$label: the watcher ended with $?: $(cat "$WORK/watcher.err")"
  confirmed "$WORK/watcher.jsonl" >"$WORK/watcher.lines"
  python3 - "$WORK/host.lines" "$WORK/watcher.lines" <<'PY' || fail "$label: the watcher's trace is not the players' match"
import sys
played = open(sys.argv[1]).read().splitlines()
watched = open(sys.argv[2]).read().splitlines()[1:]  # its first line is its own window's start
assert len(watched) > 500, f"{len(watched)} lines watched"
start = played.index(watched[0])
assert played[start:start + len(watched)] == watched, "a frame differs"
assert start + len(watched) == len(played), "it did not see the match to its end"
print(f"  the watcher saw lines {start + 1} to {len(played)} as played")
PY
  local own=no host=no
  grep -q "$said" "$WORK/watcher.err" && own=yes
  grep -q "the host is called through its relay at 198.51.100.1:" "$WORK/watcher.err" && host=yes
  case $way:$own:$host in
    straight:no:no | relayed:yes:no | host-relay:no:yes | relay-to-relay:yes:yes) ;;
    *) fail "$label: the watcher did not come $way: $(cat "$WORK/watcher.err")" ;;
  esac
}

# match LABEL WAY GUEST_NAMESPACE GUEST_OPTIONS...: the host in home A
# registers and gets a code (CODE in the guest's options stands for it), the
# guest joins; both end by themselves, their traces agree with each other and
# with the offline replay of the demo the host recorded, and the match went
# the WAY it should: punched (no relay), relayed (the guest says which),
# host-relayed (the host took the relay, the guest called it there),
# relay-to-relay (both took one) or forwarded (the host's router forwards its
# port, no relay). With WATCH="WAY" a watcher in the third home watches it by
# its code (coming in a moment after the guest: from the start or midway,
# either is a match it must see as played).
match() {
  local label=$1 way=$2 guest_ns=$3; shift 3
  rm -f "$WORK/host.err" "$WORK/host.demo" "$WORK"/{host,guest,replay}.jsonl
  in_ns $NS_PUB nft reset counter ip relay between_relays >/dev/null
  peer $NS_HA host --host 27960 --meet 198.51.100.1 --record "$WORK/host.demo"
  HOST=$LAST
  CODE=$(code_of_host)
  [ -n "$CODE" ] || fail "$label: the host got no match code: $(cat "$WORK/host.err")"
  [ -n "${WHILE_HOSTING:-}" ] && $WHILE_HOSTING
  peer $guest_ns guest "${@/#CODE/$CODE}"
  GUEST=$LAST
  if [ -n "${WATCH:-}" ]; then
    rm -f "$WORK/watcher.jsonl"
    sleep 2
    run $NS_HC watcher --watch "$CODE" --meet 198.51.100.1
    WATCHER=$LAST
  fi
  ends $GUEST 150 || fail "$label: the guest did not end: $(cat "$WORK/guest.err")"
  ends $HOST 20 || fail "$label: the host did not end: $(cat "$WORK/host.err"); the guest: $(cat "$WORK/guest.err")"
  wait $GUEST; local guest_code=$?
  wait $HOST; local host_code=$?
  [ $guest_code -eq 0 ] || fail "$label: the guest ended with $guest_code: $(cat "$WORK/guest.err")"
  [ $host_code -eq 0 ] || fail "$label: the host ended with $host_code: $(cat "$WORK/host.err")"
  case $way in
    punched | forwarded)
      grep -q "through the relay" "$WORK/guest.err" "$WORK/host.err" &&
        fail "$label: the match went through the relay though it had a way straight through" ;;
    relayed)
      grep -q "the match goes through the relay at 198.51.100.1:" "$WORK/guest.err" ||
        fail "$label: the guest did not say it went through the relay: $(cat "$WORK/guest.err")"
      [ "$(between_relays)" -eq 0 ] ||
        fail "$label: the match went relay to relay where the guest's relay was enough" ;;
    host-relayed)
      grep -q "the match goes through the relay at 198.51.100.1:" "$WORK/host.err" ||
        fail "$label: the host did not say it went through its relay: $(cat "$WORK/host.err")"
      grep -q "the host is called through its relay at 198.51.100.1:" "$WORK/guest.err" ||
        fail "$label: the guest did not call the host's relay: $(cat "$WORK/guest.err")" ;;
    relay-to-relay)
      for side in host guest; do
        grep -q "the match goes through the relay at 198.51.100.1:" "$WORK/$side.err" ||
          fail "$label: the $side did not say it went through its relay: $(cat "$WORK/$side.err")"
      done
      [ "$(between_relays)" -gt 2000 ] ||
        fail "$label: coturn carried $(between_relays) datagrams from one relayed address to the other" ;;
  esac
  confirmed "$WORK/host.jsonl" >"$WORK/host.lines"
  confirmed "$WORK/guest.jsonl" >"$WORK/guest.lines"
  [ "$(wc -l <"$WORK/host.lines")" -gt 2000 ] || fail "$label: the match was short: $(wc -l <"$WORK/host.lines") lines"
  cmp -s "$WORK/host.lines" "$WORK/guest.lines" || fail "$label: host and guest traces differ"
  (cd "$WORK" && SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen "$GAME" --fps 0 \
     --play "$WORK/host.demo" --trace "$WORK/replay.jsonl" >/dev/null 2>&1) ||
    fail "$label: the host's demo does not play back"
  confirmed "$WORK/replay.jsonl" >"$WORK/replay.lines"
  cmp -s "$WORK/host.lines" "$WORK/replay.lines" || fail "$label: the offline replay of the host's demo differs from the match"
  if [ -n "${WATCH:-}" ]; then watched_as_played $WATCH; fi
  echo "$label: $(wc -l <"$WORK/host.lines") frames and handlers agree with the offline replay ($(between_relays) datagrams from relay to relay)"
}

# Two ordinary home routers: punched through. The watcher's router gives each
# destination a port of its own: it watches through its relay.
nat $NS_RC random
WATCH=relayed match punched punched $NS_HB --join CODE --meet 198.51.100.1
nat $NS_RC
# The guest's router gives each destination a port of its own: the host's
# punches go to a port nobody listens on, and the guest's calls come from one
# the host's router never sent to. The guest then takes the relay; the
# watcher comes straight to the host.
nat $NS_RB random
WATCH=straight match relayed relayed $NS_HB --join CODE --meet 198.51.100.1

# The host's router gives each destination a port of its own, the guest's
# keeps ports: the host takes a relay of its own and names it, and the guest
# calls it there, as the watcher does.
nat $NS_RA random
nat $NS_RB
WATCH=host-relay match "host relayed" host-relayed $NS_HB --join CODE --meet 198.51.100.1

# Both routers give each destination a port of their own: nothing gets
# through but the relay. Each peer takes an allocation, and each sends to the
# other's relayed address; so does the watcher behind a third such router.
nat $NS_RB random
nat $NS_RC random
WATCH=relay-to-relay match "relay to relay" relay-to-relay $NS_HB --join CODE --meet 198.51.100.1
nat $NS_RA
nat $NS_RB
nat $NS_RC

# The host's router forwards ports on request (miniupnpd): NAT-PMP, then UPnP
# IGD alone. While the host hosts, the router's rules hold the mapping, and a
# guest on the public side calls the router's own address straight; when the
# match is over the mapping is gone.
miniupnpd_on() {
  local natpmp=$1 ready=$2
  in_ns $NS_RA nft -f - <<EOF || fail "nftables refused miniupnpd's tables"
table inet miniupnpd {
  chain forward { type filter hook forward priority filter; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority dstnat; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority srcnat; policy accept; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
EOF
  # miniupnpd serves no router whose public address lies in a reserved block,
  # as every address of these namespaces does: it is given one to name in its
  # answers (ext_ip). Nothing is ever sent to it; the guest calls the router's
  # own address.
  cat >"$WORK/miniupnpd.conf" <<CONF
ext_ifname=wan
ext_ip=192.0.3.2
listening_ip=lan
port=0
enable_natpmp=$natpmp
enable_upnp=yes
secure_mode=yes
system_uptime=yes
upnp_table_name=miniupnpd
upnp_nat_table_name=miniupnpd
uuid=3b1f2c1e-7a6d-4c55-9a0e-6d0c2f4b8a11
allow 1024-65535 192.168.1.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  ip netns exec $NS_RA miniupnpd -f "$WORK/miniupnpd.conf" -d -P "$WORK/miniupnpd.pid" >"$WORK/miniupnpd.log" 2>&1 &
  MINIUPNPD=$!
  PIDS+=($MINIUPNPD)
  for _ in $(seq 50); do grep -q "$ready" "$WORK/miniupnpd.log" && return; sleep 0.1; done
  fail "miniupnpd did not start: $(cat "$WORK/miniupnpd.log")"
}
forwarding() { in_ns $NS_RA nft list chain inet miniupnpd prerouting_miniupnpd | grep -c "dnat ip to 192.168.1.2:27960"; }
forwarded_while_hosting() {
  for _ in $(seq 100); do [ "$(forwarding)" -eq 1 ] && break; sleep 0.1; done
  [ "$(forwarding)" -eq 1 ] || fail "$WAY: the router holds no mapping for the host: $(cat "$WORK/host.err")"
  grep -qF "the router forwards port 27960 to this host ($WAY): call it at 192.0.3.2:27960" "$WORK/host.err" ||
    fail "$WAY: the host did not say where it is called: $(cat "$WORK/host.err")"
}
WHILE_HOSTING=forwarded_while_hosting
for WAY in NAT-PMP UPnP; do
  if [ $WAY = NAT-PMP ]; then miniupnpd_on yes "Listening for NAT-PMP"; else miniupnpd_on no "HTTP listening"; fi
  match "forwarded by $WAY" forwarded $NS_PUB --join 198.51.100.2:27960
  grep -q "the router forwards" "$WORK/guest.err" && fail "$WAY: the guest asked for a mapping too"
  [ "$(forwarding)" -eq 0 ] || fail "$WAY: the mapping outlived the match"
  grep -qF "the router no longer forwards port 27960 ($WAY)" "$WORK/host.err" ||
    fail "$WAY: the host did not say it removed the mapping: $(cat "$WORK/host.err")"
  kill $MINIUPNPD; wait $MINIUPNPD 2>/dev/null
  in_ns $NS_RA nft delete table inet miniupnpd
done
unset WHILE_HOSTING
echo PASS
