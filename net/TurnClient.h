#pragma once
// A relay for a peer whose router cannot be punched through: a TURN allocation
// (RFC 8656 over UDP) on a standard relay server, with the long-term
// credentials the meeting server handed out, a permission and a channel for
// each other peer (the one first named, then the few added: another address of
// the same peer, such as its own relay, or a watcher), all kept fresh. Match
// datagrams then go as ChannelData frames to the relay, which sends them on
// from its relayed address.
//
// No socket here: Step and Wrap say what to send to the relay server, Receive
// takes what came from it. What the relay says is checked like anything else
// from the network: answers must match a transaction of ours and, once the
// relay has told its realm, carry a MESSAGE-INTEGRITY that proves it knows the
// credentials; data comes only from the channels of the peers named here.
#include "meet/MeetProtocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net
{

namespace stun
{
inline constexpr std::uint32_t kMagicCookie = 0x2112a442;
// Methods and classes, or'ed into a message type.
inline constexpr std::uint16_t Allocate = 0x003, Refresh = 0x004, CreatePermission = 0x008,
                               ChannelBind = 0x009;
inline constexpr std::uint16_t Request = 0x000, Success = 0x100, Error = 0x110;
enum Attribute : std::uint16_t {
    MappedAddress = 0x0001,
    Username = 0x0006,
    MessageIntegrity = 0x0008,
    ErrorCode = 0x0009,
    ChannelNumber = 0x000c,
    Lifetime = 0x000d,
    XorPeerAddress = 0x0012,
    Data = 0x0013,
    Realm = 0x0014,
    Nonce = 0x0015,
    XorRelayedAddress = 0x0016,
    RequestedTransport = 0x0019,
    XorMappedAddress = 0x0020,
    Fingerprint = 0x8028,
};
using TransactionId = std::array<std::uint8_t, 12>;

struct Message {
    std::uint16_t type = 0; // method | class
    TransactionId id{};
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> attributes;
    const std::vector<std::uint8_t> *Find(std::uint16_t attribute) const;
};

// The message's bytes; with `key`, MESSAGE-INTEGRITY (HMAC-SHA1) goes last.
std::vector<std::uint8_t> Encode(const Message &m, const std::string *key = nullptr);
// Nothing for anything that is not one well-formed STUN message.
std::optional<Message> Decode(std::span<const std::uint8_t> bytes);
// Whether `bytes` carry a MESSAGE-INTEGRITY that `key` made.
bool IntegrityHolds(std::span<const std::uint8_t> bytes, const std::string &key);
// The long-term credential's key: MD5 of "user:realm:password".
std::string LongTermKey(const std::string &user, const std::string &realm,
                        const std::string &password);
std::vector<std::uint8_t> XorAddress(const meet::Endpoint &e);
std::optional<meet::Endpoint> ReadXorAddress(const std::vector<std::uint8_t> &value);
} // namespace stun

class TurnClient
{
  public:
    struct Credentials {
        meet::Endpoint server;
        std::string user, password;
    };
    using Random = std::function<void(std::span<std::uint8_t>)>;
    TurnClient(Credentials credentials, meet::Endpoint peer, Random random);

    enum class State { Allocating, Binding, Ready, Failed };
    State GetState() const { return state_; }
    const std::string &Failure() const { return failure_; }
    // The address the relay sends from, which the peer must be told.
    const std::optional<meet::Endpoint> &Relayed() const { return relayed_; }
    const meet::Endpoint &Server() const { return credentials_.server; }

    // Another peer (or another address of the one peer) on a channel of its own;
    // its number among the peers (the first is 0), the same for one named
    // before, nothing when kMostPeers are named or the client failed.
    std::optional<std::size_t> AddPeer(const meet::Endpoint &peer);
    std::size_t Peers() const { return peers_.size(); }
    const meet::Endpoint &PeerAt(std::size_t peer) const { return peers_[peer].at; }
    // Whether the relay has bound that peer's channel (its data goes through).
    bool Bound(std::size_t peer) const { return peer < peers_.size() && peers_[peer].bound; }

    // Requests due now (first ones, retries, refreshes), all to the relay server.
    std::vector<std::vector<std::uint8_t>> Step(std::uint64_t nowMs);
    // A datagram from the relay server; a peer's data, when it is some (and
    // in `from`, which peer's).
    std::optional<std::vector<std::uint8_t>>
    Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs, std::size_t *from = nullptr);
    // A datagram for a peer as a ChannelData frame (only once its channel is bound).
    std::optional<std::vector<std::uint8_t>> Wrap(std::span<const std::uint8_t> bytes,
                                                  std::size_t peer = 0) const;
    // Says goodbye: the allocation's lifetime set to 0.
    std::optional<std::vector<std::uint8_t>> Release();

    // The first peer's channel; each added one takes the next number.
    static constexpr std::uint16_t kChannel = 0x4000;
    // A guest's two addresses (its home's and its relay's), and two for each watcher.
    static constexpr std::size_t kMostPeers = 20;
    static constexpr std::uint64_t kRetryMs = 500, kGiveUpMs = 8000;
    // A permission lasts 300 s and a channel 600 s on the relay: both renewed well before.
    static constexpr std::uint64_t kBindEveryMs = 120'000;

  private:
    std::vector<std::uint8_t> request(std::uint16_t method);
    void fail(std::string why);

    Credentials credentials_;
    struct Peer {
        meet::Endpoint at;
        bool bound = false, refused = false; // a refused one is never asked for again
        std::uint64_t bindAtMs = 0;          // a bound channel is renewed then
    };
    std::vector<Peer> peers_;
    std::size_t binding_ = 0; // the peer of the ChannelBind in flight
    Random random_;
    State state_ = State::Allocating;
    std::string failure_;
    std::string realm_, nonce_, key_;
    std::optional<meet::Endpoint> relayed_;
    std::uint32_t lifetimeS_ = 600;
    // The request in flight: its method and id, when it went, since when unanswered.
    std::uint16_t method_ = stun::Allocate;
    stun::TransactionId pending_{};
    bool waiting_ = false;
    std::uint64_t sentMs_ = 0, firstMs_ = 0;
    std::uint64_t refreshAtMs_ = 0;
    int staleNonces_ = 0;
};

} // namespace net
