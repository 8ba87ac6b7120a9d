/*
 * Keeps one UDP port forwarded by the home router, on a detached thread started by each
 * PortMapper. mapAndKeep is that thread's whole course: it asks by NAT-PMP, falls back to UPnP
 * where the Router allows it, settles the result, renews it until told to stop and then asks for
 * its removal. Thread and owner meet in Shared, where the mapping and the three flags are touched
 * under the mutex, while port and router are set before the thread starts. Addresses are held in
 * host byte order, so that the gateway, a URL's host and a router's answer can be compared
 * directly.
 */
#include "net/PortMapper.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace net
{

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kDescription[] = "Krugoboy";
// libnatpmp retries by itself; a budget ends it sooner than its nine tries.
constexpr int kMostWaits = 64;

std::optional<std::uint32_t> parseAddress(const char *text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

// Waits for the answer to the request just sent, at most `budgetMs`.
std::optional<natpmpresp_t> natpmpAnswer(natpmp_t &p, int sent, int budgetMs)
{
    if (sent < 0)
        return std::nullopt;
    const auto until = Clock::now() + milliseconds(budgetMs);
    for (int n = 0; n < kMostWaits; ++n) {
        natpmpresp_t answer{};
        const int got = readnatpmpresponseorretry(&p, &answer);
        if (got == 0)
            return answer;
        // The socket is the gateway's alone; anything else is not its answer.
        if (got != NATPMP_TRYAGAIN && got != NATPMP_ERR_WRONGPACKETSOURCE)
            return std::nullopt;
        // Measured anew each round against the fixed end, so retries and stray packets all draw on
        // the same budget.
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        timeval retry{};
        getnatpmprequesttimeout(&p, &retry);
        const long retryMs = long(retry.tv_sec) * 1000 + long(retry.tv_usec) / 1000;
        pollfd fd{p.s, POLLIN, 0};
        // Sleeps until the next retry is due or the budget ends, whichever comes first: a retry in
        // 250 ms with 100 ms left polls for 100. The lower bound of 1 matters because a negative
        // timeout would make poll wait without end.
        poll(&fd, 1, int(std::clamp<long>(retryMs, 1, left)));
    }
    return std::nullopt;
}

// A mapping by NAT-PMP: the router's public address, then the port. `publicPort`
// 0 asks for the same port as inside.
std::optional<PortMapper::Mapping> natpmpMap(natpmp_t &p, std::uint16_t port,
                                             std::uint16_t publicPort, std::uint32_t &leaseS)
{
    // The address is asked for first, so an implausible one ends the attempt before any port is
    // mapped.
    const auto address = natpmpAnswer(p, sendpublicaddressrequest(&p), PortMapper::kAskMs);
    if (!address || address->type != NATPMP_RESPTYPE_PUBLICADDRESS)
        return std::nullopt;
    const std::uint32_t external = ntohl(address->pnu.publicaddress.addr.s_addr);
    if (!PlausiblePublic(external))
        return std::nullopt;
    const auto mapped =
        natpmpAnswer(p,
                     sendnewportmappingrequest(&p, NATPMP_PROTOCOL_UDP, port,
                                               publicPort ? publicPort : port, PortMapper::kLeaseS),
                     PortMapper::kAskMs);
    if (!mapped || mapped->type != NATPMP_RESPTYPE_UDPPORTMAPPING ||
        mapped->pnu.newportmapping.privateport != port ||
        mapped->pnu.newportmapping.mappedpublicport == 0 ||
        mapped->pnu.newportmapping.lifetime == 0)
        return std::nullopt;
    // Written on success alone: a failed renewal leaves the caller's lease as it was, and the next
    // sleep is reckoned from that.
    leaseS = mapped->pnu.newportmapping.lifetime;
    return PortMapper::Mapping{PortMapper::Way::NatPmp,
                               {external, mapped->pnu.newportmapping.mappedpublicport}};
}

// The router's UPnP IGD, found on the gateway's own address only: what another
// machine on the network says of itself is never asked.
class Upnp
{
  public:
    ~Upnp() { FreeUPNPUrls(&urls_); } // zeroed when nothing was found

    // Tries the same port outside first, then any port the router offers. On success external_
    // holds the outside port as text, which Renew and Remove need to name the mapping, so they are
    // called after Map has succeeded.
    std::optional<PortMapper::Mapping> Map(std::uint16_t port, std::uint32_t gateway)
    {
        if (!find(gateway))
            return std::nullopt;
        char ip[64] = {};
        if (UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, ip) != 0)
            return std::nullopt;
        ip[sizeof ip - 1] = 0;
        const auto external = parseAddress(ip);
        if (!external || !PlausiblePublic(*external))
            return std::nullopt;
        port_ = std::to_string(port);
        if (add(port_)) {
            external_ = port_;
        } else {
            // Taken outside by another machine: any free port the router picks.
            char reserved[8] = {};
            if (UPNP_AddAnyPortMapping(urls_.controlURL, data_.first.servicetype, port_.c_str(),
                                       port_.c_str(), lan_, kDescription, "UDP", nullptr,
                                       std::to_string(leaseS_).c_str(), reserved) != 0)
                return std::nullopt;
            reserved[sizeof reserved - 1] = 0;
            external_ = reserved;
        }
        // The zero address is there just to let the endpoint parser check the port text. By now
        // the router has made the mapping, so one whose port cannot be read is taken back.
        const auto outside = meet::ParseEndpoint("0.0.0.0:" + external_, 0);
        if (!outside || outside->port == 0) {
            Remove();
            return std::nullopt;
        }
        return PortMapper::Mapping{PortMapper::Way::Upnp, {*external, outside->port}};
    }

    bool Renew() { return add(external_); }

    bool Remove()
    {
        return UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, external_.c_str(),
                                      "UDP", nullptr) == 0;
    }

  private:
    // Sorts the discovered devices into two lists by the host in their description URL. The choice
    // is made before UPNP_GetValidIGD runs, because that call fetches the descriptions of the
    // devices it is given.
    bool find(std::uint32_t gateway)
    {
        int error = 0;
        UPNPDev *all =
            upnpDiscover(PortMapper::kAskMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
        UPNPDev *kept = nullptr, *dropped = nullptr;
        while (all) {
            // Read before pNext is overwritten, or the rest of the list would be lost. Each device
            // ends in exactly one of the two lists, so each is freed once.
            UPNPDev *next = all->pNext;
            UPNPDev **to = UrlHostAddress(all->descURL) == gateway ? &kept : &dropped;
            all->pNext = *to;
            *to = all;
            all = next;
        }
        freeUPNPDevlist(dropped);
        if (!kept)
            return false;
        const int found = UPNP_GetValidIGD(kept, &urls_, &data_, lan_, sizeof lan_);
        freeUPNPDevlist(kept);
        lan_[sizeof lan_ - 1] = 0;
        // A connected gateway, controlled on the gateway itself, that saw us
        // at an address.
        return found == 1 && urls_.controlURL && UrlHostAddress(urls_.controlURL) == gateway &&
               parseAddress(lan_);
    }

    bool add(const std::string &external)
    {
        const auto ask = [&](const std::string &lease) {
            return UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, external.c_str(),
                                       port_.c_str(), lan_, kDescription, "UDP", nullptr,
                                       lease.c_str());
        };
        const int answer = ask(std::to_string(leaseS_));
        // Some routers take only mappings without an end.
        if (answer == 725 && leaseS_ != 0) {
            // Kept at 0 from here on, so later renewals, and the request for any port, ask for an
            // endless mapping straight away.
            leaseS_ = 0;
            return ask("0") == 0;
        }
        return answer == 0;
    }

    UPNPUrls urls_{};
    IGDdatas data_{};
    char lan_[64] = {};
    std::string port_, external_;
    std::uint32_t leaseS_ = PortMapper::kLeaseS;
};

const char *wayName(PortMapper::Way way)
{
    return way == PortMapper::Way::NatPmp ? "NAT-PMP" : "UPnP";
}

} // namespace

// Held by a shared_ptr on both sides, since the thread may still be waiting for a router after the
// PortMapper is gone.
struct PortMapper::Shared {
    std::uint16_t port = 0;
    Router router;
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false, settled = false, finished = false;
    std::optional<Mapping> mapping;

    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stop;
    }
    void settle(std::optional<Mapping> m)
    {
        std::lock_guard lock(mutex);
        mapping = m;
        settled = true;
    }
    // Sleeps until the lease wants renewing; false when told to stop.
    bool sleep(std::uint32_t seconds)
    {
        std::unique_lock lock(mutex);
        // wait_for checks stop before it sleeps and after each wake, so a Stop that came before
        // the sleep is not missed.
        return !changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop; });
    }
    void finish()
    {
        std::lock_guard lock(mutex);
        // Sets settled as well, for the way out of mapAndKeep that never reaches settle.
        settled = finished = true;
        changed.notify_all();
    }
};

namespace
{

// Runs without the lock while it talks to the router; only the Shared helpers take it, so the
// owner's calls do not wait for the network.
void mapAndKeep(PortMapper::Shared &s)
{
    natpmp_t p{};
    const bool forced = s.router.gateway.has_value();
    if (initnatpmp(&p, forced, forced ? htonl(*s.router.gateway) : 0) != 0)
        return; // no default gateway: nobody to ask
    const std::uint32_t gateway = ntohl(p.gateway);
    // UPnP leaves this at 3600, so it renews every 1800 s. A NAT-PMP grant of 40 s would give 20,
    // which the clamp below raises to 30.
    std::uint32_t leaseS = PortMapper::kLeaseS;
    std::optional<PortMapper::Mapping> mapping = natpmpMap(p, s.port, 0, leaseS);
    Upnp upnp;
    if (!mapping && s.router.upnp && !s.stopped())
        mapping = upnp.Map(s.port, gateway);
    // Published before the renewals begin, so the owner can read the outside port while the thread
    // sleeps.
    s.settle(mapping);
    // A router's answer says how long it keeps the lease; renewed at half of it.
    while (mapping && s.sleep(std::clamp<std::uint32_t>(leaseS / 2, 30, PortMapper::kLeaseS / 2))) {
        if (mapping->way == PortMapper::Way::NatPmp)
            natpmpMap(p, s.port, mapping->external.port, leaseS);
        else
            upnp.Renew();
    }
    if (mapping) {
        // In NAT-PMP a request with lifetime 0 and outside port 0 deletes the mapping of that
        // inside port.
        const bool removed =
            mapping->way == PortMapper::Way::NatPmp
                ? natpmpAnswer(p, sendnewportmappingrequest(&p, NATPMP_PROTOCOL_UDP, s.port, 0, 0),
                               PortMapper::kAskMs)
                      .has_value()
                : upnp.Remove();
        if (removed)
            std::fprintf(stderr, "the router no longer forwards port %u (%s)\n",
                         unsigned(mapping->external.port), wayName(mapping->way));
    }
    closenatpmp(&p);
}

} // namespace

PortMapper::PortMapper(std::uint16_t port, Router router) : shared_(std::make_shared<Shared>())
{
    shared_->port = port;
    shared_->router = router;
    // The lambda holds its own reference to Shared and none to this PortMapper, which may be
    // destroyed first.
    std::thread([s = shared_] {
        mapAndKeep(*s);
        s->finish();
    }).detach();
}

PortMapper::~PortMapper()
{
    Stop();
    // A router that does not answer keeps the thread; it ends with the process.
    std::unique_lock lock(shared_->mutex);
    // Returns at once when the thread has already finished; wait_for lets go of the mutex
    // meanwhile, which finish needs.
    shared_->changed.wait_for(lock, milliseconds(kStopWaitMs),
                              [this] { return shared_->finished; });
}

void PortMapper::Stop()
{
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->changed.notify_all();
}

std::optional<PortMapper::Mapping> PortMapper::Mapped() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->mapping;
}

bool PortMapper::Settled() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->settled;
}

std::optional<std::uint32_t> UrlHostAddress(const char *url)
{
    if (!url || strncasecmp(url, "http://", 7) != 0)
        return std::nullopt;
    const char *host = url + 7;
    const std::size_t length = std::strcspn(host, ":/");
    if (length == 0 || length > 15)
        return std::nullopt;
    return parseAddress(std::string(host, length).c_str());
}

bool PlausiblePublic(std::uint32_t address)
{
    const std::uint32_t first = address >> 24;
    return address != 0 && first != 0 && first != 127 && first < 224;
}

} // namespace net
