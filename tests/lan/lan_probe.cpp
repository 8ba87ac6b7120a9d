// The local network's search as a program of its own, for the namespaced home
// of tests/e2e/lan_home.sh: the game's two ends without a window, each ending
// by itself after the given time.
//   krugoboy-test-lan announce NAME MATCH_PORT SECONDS   answers searches on port 27962
//   krugoboy-test-lan find SECONDS                      prints "NAME ADDRESS:PORT" per host
#include "net/LanDiscovery.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

std::uint64_t nowMs()
{
    using namespace std::chrono;
    return std::uint64_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s announce NAME MATCH_PORT SECONDS | find SECONDS\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool announce = mode == "announce" && argc == 5;
    if (!announce && !(mode == "find" && argc == 3))
        return usage(argv[0]);
    const int seconds = std::atoi(argv[argc - 1]);
    if (seconds < 1 || seconds > 60)
        return usage(argv[0]);
    const std::uint64_t end = nowMs() + std::uint64_t(seconds) * 1000;
    std::string error;
    if (announce) {
        net::LanAnnouncer announcer;
        if (!announcer.Open({}, error)) {
            std::fprintf(stderr, "cannot listen: %s\n", error.c_str());
            return 1;
        }
        announcer.SetAnswer({std::uint16_t(std::atoi(argv[3])), argv[2]});
        while (nowMs() < end) {
            announcer.Poll(nowMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "answered %llu searches\n",
                     static_cast<unsigned long long>(announcer.Answered()));
        return 0;
    }
    net::LanFinder finder;
    if (!finder.Open({}, error)) {
        std::fprintf(stderr, "cannot search: %s\n", error.c_str());
        return 1;
    }
    while (nowMs() < end) {
        finder.Poll(nowMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const net::LanHost &h : finder.Hosts())
        std::printf("%s %s:%u\n", h.name.c_str(), h.address.c_str(), unsigned(h.port));
    return 0;
}
