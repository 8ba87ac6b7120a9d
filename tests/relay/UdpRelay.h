#pragma once
// A UDP relay between a guest and a host on this machine, for tests: every
// datagram is held for a delay with jitter, and some are dropped, sent twice or
// held back so that later ones overtake them, all from a seed. It listens and
// sends on 127.0.0.1 only.
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include <netinet/in.h>

namespace net
{

struct LinkFaults {
    int delayMs = 0;      // each way
    int jitterMs = 0;     // added to the delay, 0 to this
    double drop = 0;      // share of datagrams lost
    double duplicate = 0; // share sent twice
    double reorder = 0;   // share held back behind the next ones
    std::uint32_t seed = 1;
};

class UdpRelay
{
  public:
    // Listens on 127.0.0.1:`listenPort` (0: any free port) for the guest and
    // forwards to 127.0.0.1:`hostPort`. A new guest may take the place of one
    // silent for a quarter of a second. Valid() is false when a socket failed.
    UdpRelay(std::uint16_t listenPort, std::uint16_t hostPort, LinkFaults faults);
    ~UdpRelay();
    UdpRelay(const UdpRelay &) = delete;
    UdpRelay &operator=(const UdpRelay &) = delete;

    bool Valid() const { return guestSide_ >= 0 && hostSide_ >= 0; }
    std::uint16_t Port() const;
    // Moves datagrams for at most `ms` milliseconds.
    void Pump(int ms);

  private:
    struct Held {
        std::uint64_t dueUs;
        std::uint64_t order;
        bool toHost;
        std::vector<std::uint8_t> bytes;
        bool operator>(const Held &o) const
        {
            return dueUs != o.dueUs ? dueUs > o.dueUs : order > o.order;
        }
    };
    void take(int fd, bool toHost, std::uint64_t nowUs);
    void hold(std::vector<std::uint8_t> bytes, bool toHost, std::uint64_t nowUs);
    void sendDue(std::uint64_t nowUs);

    int guestSide_ = -1, hostSide_ = -1;
    sockaddr_in guest_{}, host_{};
    bool guestKnown_ = false;
    std::uint64_t lastGuestUs_ = 0;
    LinkFaults faults_;
    std::mt19937 rng_;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held_;
    std::uint64_t order_ = 0;
};

} // namespace net
