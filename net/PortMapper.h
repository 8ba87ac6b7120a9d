#pragma once
// A host asks its home router to forward its UDP port to it, so that a guest
// anywhere can call it straight: NAT-PMP first (one datagram to the gateway),
// then UPnP IGD. The lease is renewed while the host runs, and the mapping is
// removed when it stops; a host that is killed leaves one that runs out with
// its lease.
//
// Routers answer slowly or never, so all of it runs on a thread of its own:
// the match never waits for the router, each request has a bound, and the
// end waits for the removal at most kStopWaitMs. What the router says is
// untrusted: an answer for another port, a port 0, an address that is nobody's
// public address, or a device whose description or control lies on another
// machine than the gateway is taken as no answer.
#include "meet/MeetProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace net
{

class PortMapper
{
  public:
    enum class Way { NatPmp, Upnp };
    struct Mapping {
        Way way = Way::NatPmp;
        meet::Endpoint external; // where the world calls the host
    };

    // Which router to ask: the default gateway by both ways, or (for a test
    // with a router of its own) that address by NAT-PMP alone.
    struct Router {
        std::optional<std::uint32_t> gateway;
        bool upnp = true;
    };
    // Starts asking for `port` (UDP, the same port outside where it is free).
    explicit PortMapper(std::uint16_t port) : PortMapper(port, Router{}) {}
    PortMapper(std::uint16_t port, Router router);
    // Stops, and waits at most kStopWaitMs for the mapping to be removed.
    ~PortMapper();
    PortMapper(const PortMapper &) = delete;
    PortMapper &operator=(const PortMapper &) = delete;

    // Asks for the mapping to go; returns at once.
    void Stop();
    // The mapping, once the router granted it.
    std::optional<Mapping> Mapped() const;
    // Whether the asking is over: granted, refused, unanswered or stopped.
    bool Settled() const;

    // Each way's answer is awaited this long; a lease is asked for this long.
    static constexpr int kAskMs = 1000;
    static constexpr int kStopWaitMs = 1500;
    static constexpr std::uint32_t kLeaseS = 3600;

    struct Shared; // the thread's and the owner's, kept alive by whichever ends last

  private:
    std::shared_ptr<Shared> shared_;
};

// The host part of "http://HOST[:PORT]/..." as an IPv4 address; nothing for a
// name or anything else.
std::optional<std::uint32_t> UrlHostAddress(const char *url);
// Whether `address` can be a router's public address (not 0, loopback,
// multicast or broadcast).
bool PlausiblePublic(std::uint32_t address);

} // namespace net
