#!/usr/bin/env bash
# The local network's search inside one home made of network namespaces: two
# machines on one bridge, no loopback trick and no --lan, so the search goes to
# the broadcast address of the machine's real network as a player's would.
# Two hosts on the first machine share the search port; the second machine
# finds both by name, and a machine on another network finds neither.
source "$(dirname "$0")/lib.bash"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: lan_home needs root to make network namespaces (CI runs as root)" >&2
  exit 0
fi
command -v ip >/dev/null || fail "ip is missing (scripts/setup.sh test installs it)"
PROBE=$BUILD/tests/krugoboy-test-lan
[ -x "$PROBE" ] || fail "no $PROBE"
P=kl$$
NS_HOME=${P}home NS_A=${P}a NS_B=${P}b NS_FAR=${P}far
teardown() {
  for ns in $NS_HOME $NS_A $NS_B $NS_FAR; do ip netns del $ns 2>/dev/null; done
  cleanup
}
trap teardown EXIT
in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
for ns in $NS_HOME $NS_A $NS_B $NS_FAR; do
  ip netns add $ns || fail "cannot make namespace $ns"
  in_ns $ns ip link set lo up
done
# The home's switch, and each machine's cable to it.
in_ns $NS_HOME ip link add br0 type bridge
in_ns $NS_HOME ip link set br0 up
n=1
for ns in $NS_A $NS_B $NS_FAR; do
  n=$((n + 1))
  ip link add ${P}s$n type veth peer name ${P}m$n
  ip link set ${P}s$n netns $NS_HOME
  ip link set ${P}m$n netns $ns
  in_ns $NS_HOME ip link set ${P}s$n master br0
  in_ns $NS_HOME ip link set ${P}s$n up
  in_ns $ns ip link set ${P}m$n name eth0
  # The far machine is on the same wire but another network.
  if [ $ns = $NS_FAR ]; then net=10.78.0; else net=10.77.0; fi
  in_ns $ns ip addr add $net.$n/24 brd $net.255 dev eth0
  in_ns $ns ip link set eth0 up
done

in_ns $NS_A "$PROBE" announce "Алиса" 27960 6 2>"$WORK/a1.err" &
in_ns $NS_A "$PROBE" announce "Борис" 31000 6 2>"$WORK/a2.err" &
sleep 0.3
in_ns $NS_B "$PROBE" find 3 >"$WORK/found" 2>"$WORK/find.err" || fail "the search failed: $(cat "$WORK/find.err")"
in_ns $NS_FAR "$PROBE" find 3 >"$WORK/far" 2>"$WORK/far.err" || fail "the far search failed: $(cat "$WORK/far.err")"
wait
expect "hosts found in the home" "$(sort "$WORK/found" | tr '\n' ';')" "Алиса 10.77.0.2:27960;Борис 10.77.0.2:31000;"
expect "hosts found from another network" "$(cat "$WORK/far")" ""
echo "PASS"
