/*
 * Finds hosts on the local network with IPv4 datagrams. The asker broadcasts a fixed-size query
 * from a port the system picks, and the host's side answers straight to the sender with its match
 * port and name. Both sides are driven by Poll on the caller's clock over non-blocking sockets;
 * without an open socket Poll returns at once. Addresses travel between these functions in host
 * byte order and are turned at the socket calls. Hosts that stop answering drop off the asker's
 * list.
 */
#include "net/LanDiscovery.h"

#include "net/Protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net
{

namespace
{

constexpr char kQueryMagic[] = "KRUGOBOY?";
constexpr char kAnswerMagic[] = "KRUGOBOY!";
constexpr std::size_t kMagicSize = sizeof kQueryMagic - 1;
constexpr std::uint8_t kLanVersion = 1;
// With a magic of 9 characters the head is 13 bytes, and a five-letter name makes an answer of 18.
constexpr std::size_t kAnswerHead = kMagicSize + 1 + 2 + 1; // magic, version, port, name length
// A poll reads no more than this, so a flood costs a bounded time per tick.
constexpr int kDatagramsPerPoll = 64;

bool startsWith(std::span<const std::uint8_t> d, const char *magic)
{
    // The strict size test guarantees that the version byte after the magic exists before it is
    // read.
    return d.size() > kMagicSize && std::memcmp(d.data(), magic, kMagicSize) == 0 &&
           d[kMagicSize] == kLanVersion;
}

int openSocket(std::uint16_t port, bool broadcast, std::string &error)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Several hosts on one machine each hear the broadcast.
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without this option the system refuses to send to a broadcast address.
    if (broadcast)
        ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        error = "port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(s);
        return -1;
    }
    return s;
}

// One datagram, or nothing; one longer than kLanDatagram comes back empty.
bool receive(int s, std::vector<std::uint8_t> &bytes, sockaddr_in &from)
{
    bytes.resize(kLanDatagram + 1);
    socklen_t size = sizeof from;
    // MSG_TRUNC reports the datagram's full length even when it was cut to the buffer, which is
    // how an oversized one is noticed. It still counts as received, so the caller's loop goes on
    // to the next one.
    const ssize_t n = ::recvfrom(s, bytes.data(), bytes.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr *>(&from), &size);
    if (n < 0)
        return false;
    bytes.resize(std::size_t(n) > kLanDatagram ? 0 : std::size_t(n));
    return true;
}

// The result of the send is ignored: a lost query or answer is made up for by the finder's next
// round.
void sendTo(int s, std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// Where a query goes: the place named, or every network's broadcast address.
std::vector<std::uint32_t> targetsOf(const LanPlace &place, std::string &error)
{
    std::vector<std::uint32_t> targets;
    if (!place.broadcast.empty()) {
        in_addr a{};
        if (::inet_pton(AF_INET, place.broadcast.c_str(), &a) != 1) {
            error = "not an IPv4 address: " + place.broadcast;
            return {};
        }
        return {ntohl(a.s_addr)};
    }
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs *i = list; i; i = i->ifa_next)
            if ((i->ifa_flags & IFF_BROADCAST) && (i->ifa_flags & IFF_UP) && i->ifa_broadaddr &&
                i->ifa_broadaddr->sa_family == AF_INET)
                targets.push_back(
                    ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr));
        ::freeifaddrs(list);
    }
    // Added even when no interface was listed, so an empty result means a bad named address and
    // nothing else. Sorting puts equal targets side by side for unique, so each gets one query.
    targets.push_back(INADDR_BROADCAST);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

// Asks the socket itself, so a port the system chose for a bind to 0 is reported too; 0 means no
// port is known.
std::uint16_t portOf(int s)
{
    sockaddr_in at{};
    socklen_t size = sizeof at;
    if (s < 0 || ::getsockname(s, reinterpret_cast<sockaddr *>(&at), &size) != 0)
        return 0;
    return ntohs(at.sin_port);
}

std::string addressText(std::uint32_t address)
{
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace

std::vector<std::uint8_t> LanQuery()
{
    std::vector<std::uint8_t> q(kLanDatagram, 0);
    std::memcpy(q.data(), kQueryMagic, kMagicSize);
    q[kMagicSize] = kLanVersion;
    return q;
}

bool IsLanQuery(std::span<const std::uint8_t> d)
{
    return d.size() == kLanDatagram && startsWith(d, kQueryMagic) &&
           std::all_of(d.begin() + kMagicSize + 1, d.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<std::uint8_t> WriteLanAnswer(const LanAnswer &answer)
{
    if (answer.port == 0 || !FitsWire(answer.name))
        return {};
    std::vector<std::uint8_t> d(kAnswerMagic, kAnswerMagic + kMagicSize);
    d.push_back(kLanVersion);
    // The port goes low byte first whatever the machine's order: 7777 (0x1e61) is sent as 0x61,
    // 0x1e.
    d.push_back(std::uint8_t(answer.port & 0xff));
    d.push_back(std::uint8_t(answer.port >> 8));
    d.push_back(std::uint8_t(answer.name.size()));
    d.insert(d.end(), answer.name.begin(), answer.name.end());
    return d;
}

std::optional<LanAnswer> ReadLanAnswer(std::span<const std::uint8_t> d)
{
    if (d.size() < kAnswerHead || d.size() > kLanDatagram || !startsWith(d, kAnswerMagic))
        return std::nullopt;
    LanAnswer a;
    a.port = std::uint16_t(d[kMagicSize + 1] | (d[kMagicSize + 2] << 8));
    const std::size_t length = d[kMagicSize + 3];
    // The length byte must account for exactly the rest of the datagram, so a cut name and
    // trailing bytes are both refused.
    if (a.port == 0 || d.size() != kAnswerHead + length)
        return std::nullopt;
    a.name.assign(d.begin() + kAnswerHead, d.end());
    if (!FitsWire(a.name))
        return std::nullopt;
    return a;
}

bool IsLocalNetworkAddress(std::uint32_t a)
{
    // Compares just the leading bits of two host-order addresses: with 12 bits, 0xac1f0001 and
    // 0xac100000 both shift to 0xac1, while 0xac200000 gives 0xac2 and falls outside.
    const auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x7f000000, 8) || in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) ||
           in(0xa9fe0000, 16);
}

// ---- the host's side

LanAnnouncer::~LanAnnouncer()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool LanAnnouncer::Open(const LanPlace &place, std::string &error)
{
    socket_ = openSocket(place.port, false, error);
    return socket_ >= 0;
}

std::uint16_t LanAnnouncer::Port() const
{
    return portOf(socket_);
}

void LanAnnouncer::Poll(std::uint64_t nowMs)
{
    if (socket_ < 0)
        return;
    // Refills the answer allowance by the time passed, up to the burst. Tokens are fractional, so
    // polls a few milliseconds apart still add up. The inner min makes the elapsed time zero when
    // the clock steps back, where the unsigned difference would be huge.
    tokens_ = std::min(kAnswerBurst, tokens_ + double(nowMs - std::min(nowMs, tokensAtMs_)) *
                                                   kAnswersPerS / 1000);
    tokensAtMs_ = nowMs;
    std::vector<std::uint8_t> bytes;
    sockaddr_in from{};
    for (int i = 0; i < kDatagramsPerPoll && receive(socket_, bytes, from); ++i) {
        const std::uint32_t source = ntohl(from.sin_addr.s_addr);
        // A datagram skipped here costs no token but still counts toward the poll's limit.
        if (!IsLanQuery(bytes) || !IsLocalNetworkAddress(source) || answer_.empty() || tokens_ < 1)
            continue;
        tokens_ -= 1;
        sendTo(socket_, source, ntohs(from.sin_port), answer_);
        ++answered_;
    }
}

// ---- the asker's side

LanFinder::~LanFinder()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool LanFinder::Open(const LanPlace &place, std::string &error)
{
    targets_ = targetsOf(place, error);
    if (targets_.empty())
        return false;
    port_ = place.port;
    // Port 0 leaves the choice to the system; the announcer replies to the query's source port, so
    // answers come back here.
    socket_ = openSocket(0, true, error);
    return socket_ >= 0;
}

std::uint16_t LanFinder::Port() const
{
    return portOf(socket_);
}

void LanFinder::Poll(std::uint64_t nowMs)
{
    if (socket_ < 0)
        return;
    if (!queriedMs_ || nowMs >= *queriedMs_ + kQueryEveryMs) {
        queriedMs_ = nowMs;
        const std::vector<std::uint8_t> query = LanQuery();
        for (std::uint32_t target : targets_)
            sendTo(socket_, target, port_, query);
    }
    std::vector<std::uint8_t> bytes;
    sockaddr_in from{};
    for (int i = 0; i < kDatagramsPerPoll && receive(socket_, bytes, from); ++i)
        if (const std::optional<LanAnswer> answer = ReadLanAnswer(bytes))
            take(ntohl(from.sin_addr.s_addr), *answer, nowMs);
    // Runs after the answers are read, so a host whose answer was already waiting is renewed
    // before its age is judged.
    std::erase_if(hosts_, [nowMs](const LanHost &h) { return nowMs > h.seenMs + kForgetMs; });
}

void LanFinder::take(std::uint32_t from, const LanAnswer &answer, std::uint64_t nowMs)
{
    const std::string address = addressText(from);
    // Address and port together identify a host, so two on one machine stay separate entries. When
    // the list is full a new host is passed over until an old one expires, while known ones are
    // still renewed.
    const auto known = std::find_if(hosts_.begin(), hosts_.end(), [&](const LanHost &h) {
        return h.address == address && h.port == answer.port;
    });
    if (known != hosts_.end()) {
        known->name = answer.name; // a host may rename itself while it waits
        known->seenMs = nowMs;
    } else if (hosts_.size() < kMaxHosts) {
        hosts_.push_back({address, answer.port, answer.name, nowMs});
    }
}

} // namespace net
