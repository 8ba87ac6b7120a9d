// The lossy relay as a program of its own, for runs of two real game processes
// (the pace and desync grid of bench/net_pace.sh): it forwards a guest's
// datagrams to a host on 127.0.0.1 and back with the faults asked for, and ends
// by itself after the given time.
//   krugoboy-test-relay LISTEN_PORT HOST_PORT SECONDS [DELAY_MS JITTER_MS DROP DUPLICATE REORDER
//   SEED]
#include "relay/UdpRelay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

bool readNumber(const char *text, double low, double high, double &out)
{
    char *end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= low && out <= high;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 10) {
        std::fprintf(stderr,
                     "usage: %s LISTEN_PORT HOST_PORT SECONDS [DELAY_MS JITTER_MS DROP "
                     "DUPLICATE REORDER SEED]\n",
                     argv[0]);
        return 2;
    }
    double listen = 0, host = 0, seconds = 0;
    double v[6] = {0, 0, 0, 0, 0, 1};
    const double high[6] = {5000, 5000, 1, 1, 1, 4294967295.0};
    bool ok = readNumber(argv[1], 0, 65535, listen) && readNumber(argv[2], 1, 65535, host) &&
              readNumber(argv[3], 0, 3600, seconds);
    for (int i = 0; ok && argc == 10 && i < 6; ++i)
        ok = readNumber(argv[4 + i], 0, high[i], v[i]);
    if (!ok) {
        std::fprintf(stderr, "%s: a number is not a number or out of range\n", argv[0]);
        return 2;
    }
    const net::LinkFaults faults{int(v[0]), int(v[1]), v[2], v[3], v[4], std::uint32_t(v[5])};
    net::UdpRelay relay(std::uint16_t(listen), std::uint16_t(host), faults);
    if (!relay.Valid()) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", argv[0], int(listen));
        return 1;
    }
    std::printf("relay on %u\n", unsigned(relay.Port()));
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until)
        relay.Pump(20);
    return 0;
}
