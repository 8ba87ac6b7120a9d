#pragma once
// Finding a host on the local network. A player looking for a match broadcasts
// a small query to a fixed port; every host there that waits for a guest
// answers it with its name and its match port, and the asker lists the hosts by
// name. Joining one then needs no address and no meeting server.
//
// Both sides trust nothing they hear: a datagram that is not exactly a query or
// an answer is dropped, names follow the match's own text rules, an answer is
// never longer than its query (the query is padded, so a forged asker cannot
// make a host send more than it was sent), a host answers only local
// addresses and at a bounded rate, and the list of hosts is bounded.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net
{

inline constexpr std::uint16_t kLanPort = 27962;
// Every query is exactly this long; an answer is at most this long.
inline constexpr std::size_t kLanDatagram = 96;

// The query and the answer on the wire.
std::vector<std::uint8_t> LanQuery();
bool IsLanQuery(std::span<const std::uint8_t> datagram);
struct LanAnswer {
    std::uint16_t port = 0;
    std::string name;
    bool operator==(const LanAnswer &) const = default;
};
// Empty when the name cannot travel (net::FitsWire) or the port is 0.
std::vector<std::uint8_t> WriteLanAnswer(const LanAnswer &answer);
std::optional<LanAnswer> ReadLanAnswer(std::span<const std::uint8_t> datagram);
// Whether an IPv4 address (host order) belongs to a local network: loopback,
// the private ranges and link-local. Only those are answered.
bool IsLocalNetworkAddress(std::uint32_t address);

// "ADDRESS[:PORT]" where queries go and hosts listen; the port defaults to kLanPort.
struct LanPlace {
    std::string broadcast; // "": every broadcast address of this machine's networks
    std::uint16_t port = kLanPort;
};

// A host's side: answers queries while it waits for a guest.
class LanAnnouncer
{
  public:
    LanAnnouncer() = default;
    LanAnnouncer(const LanAnnouncer &) = delete;
    LanAnnouncer &operator=(const LanAnnouncer &) = delete;
    ~LanAnnouncer();

    // Listens on the place's port of every address of this machine (0: any free
    // one, for tests); other hosts on the machine may listen there too.
    bool Open(const LanPlace &place, std::string &error);
    void SetAnswer(const LanAnswer &answer) { answer_ = WriteLanAnswer(answer); }
    // Answers the queries that came (at most kAnswersPerS, kAnswerBurst at once).
    void Poll(std::uint64_t nowMs);
    std::uint64_t Answered() const { return answered_; }
    std::uint16_t Port() const;

    static constexpr double kAnswersPerS = 20, kAnswerBurst = 10;

  private:
    int socket_ = -1;
    std::vector<std::uint8_t> answer_;
    double tokens_ = kAnswerBurst;
    std::uint64_t tokensAtMs_ = 0;
    std::uint64_t answered_ = 0;
};

struct LanHost {
    std::string address; // as the answer came from
    std::uint16_t port = 0;
    std::string name;
    std::uint64_t seenMs = 0;
};

// An asker's side: queries now and then and keeps the hosts that answered lately.
class LanFinder
{
  public:
    LanFinder() = default;
    LanFinder(const LanFinder &) = delete;
    LanFinder &operator=(const LanFinder &) = delete;
    ~LanFinder();

    bool Open(const LanPlace &place, std::string &error);
    // Sends a query every kQueryEveryMs, takes the answers, forgets hosts that
    // have not answered for kForgetMs.
    void Poll(std::uint64_t nowMs);
    // In the order they first answered.
    const std::vector<LanHost> &Hosts() const { return hosts_; }
    std::uint16_t Port() const; // where the answers come

    static constexpr std::uint64_t kQueryEveryMs = 1000, kForgetMs = 3500;
    static constexpr std::size_t kMaxHosts = 32;

  private:
    void take(std::uint32_t from, const LanAnswer &answer, std::uint64_t nowMs);

    int socket_ = -1;
    std::vector<std::uint32_t> targets_; // host order
    std::uint16_t port_ = kLanPort;
    std::optional<std::uint64_t> queriedMs_;
    std::vector<LanHost> hosts_;
};

} // namespace net
