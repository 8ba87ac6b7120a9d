#pragma once
// The transport of a net match on ENet: one host, one guest, two channels (the
// unreliable one for input and round-trip pings, the reliable one for handlers,
// checksums, greetings and the goodbye), and up to kMaxWatchers watchers, who
// call with a greeting of their own and are only ever sent to. A third player
// that calls while the host has its guest is refused, unless the guest has gone
// silent, the caller comes from the guest's own address and shows first the
// secret the host gave its guest at its join: the guest's program started
// again, which takes the guest's place. Every call returns at once or within
// the time it is given; nothing waits for the other machine without a bound.
#include "meet/MeetProtocol.h"
#include "net/RollbackSession.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;

namespace net
{

// "ADDRESS" or "ADDRESS:PORT"; the port defaults to `defaultPort`. False with a
// message for an empty address or a port that is not 1 to 65535.
bool ParseAddress(const std::string &text, std::string &host, std::uint16_t &port,
                  std::string &error, std::uint16_t defaultPort = kDefaultPort);
// A name or an address with its port, as the network reaches it.
bool Resolve(const std::string &host, std::uint16_t port, meet::Endpoint &to, std::string &error);
// This machine's own address on the way to `to` (nothing is sent): what a peer
// in the same home calls. 0 when there is no way.
std::uint32_t LocalAddressToward(const meet::Endpoint &to);

class EnetLink
{
  public:
    enum class State { Waiting, Connecting, Connected, Closed };

    // Listens on `port` of `bindAddress` ("" for every address of this machine).
    static std::unique_ptr<EnetLink> Host(std::uint16_t port, const std::string &bindAddress,
                                          std::string &error);
    // Calls the host; the answer comes in later Service calls. With `secret` it
    // calls as the guest's new program, to come back into the running match.
    static std::unique_ptr<EnetLink> Join(const std::string &host, std::uint16_t port,
                                          std::string &error,
                                          const std::optional<RejoinSecret> &secret = {});
    // Calls the host as a watcher.
    static std::unique_ptr<EnetLink> Watch(const std::string &host, std::uint16_t port,
                                           std::string &error);
    // A guest's (or a watcher's) socket that calls nobody yet: the meeting
    // server tells it whom. With `secret`, a guest calls as its new program.
    static std::unique_ptr<EnetLink> Open(std::string &error, bool watcher = false,
                                          const std::optional<RejoinSecret> &secret = {});
    // The secret this guest's host gave it, once it came: what a new program of
    // this player shows to come back. Never shown to anybody else.
    const std::optional<RejoinSecret> &GivenSecret() const { return givenSecret_; }
    // Calls the host at `to` (once, on a link from Open).
    void Connect(const meet::Endpoint &to);
    // Calls the host at another address instead, while the first call is unanswered.
    void Recall(const meet::Endpoint &to);
    // Where the peer's datagrams come from; nothing without a peer.
    std::optional<meet::Endpoint> PeerAddress() const;
    ~EnetLink();

    // Sends what is queued and takes what came, waiting at most `waitMs`.
    void Service(std::uint32_t waitMs);
    void Send(const Outgoing &packet);
    // Datagrams from the peer since the last call.
    std::vector<std::vector<std::uint8_t>> TakeReceived() { return std::exchange(received_, {}); }

    // Says goodbye and waits for the peer's answer at most `waitMs`.
    void Disconnect(std::uint32_t waitMs = 300);
    // Drops the peer without a word (as a crash or a pulled cable would).
    void Abandon();

    // Datagrams of the meeting (the server's answers, the other peer's punches)
    // go beside ENet's on the same socket: that socket's mapping in the routers
    // is what the meeting opens. Kept apart from the match, and bounded.
    struct Raw {
        meet::Endpoint from;
        std::vector<std::uint8_t> bytes;
    };
    void SendRaw(const meet::Endpoint &to, std::span<const std::uint8_t> bytes);
    std::vector<Raw> TakeRaw() { return std::exchange(raw_, {}); }

    State GetState() const { return state_; }
    // Why the link closed: for the player in the window, and in words for scripts.
    enum class CloseReason {
        None,
        Busy,
        WrongVersion,
        NoAnswer,
        Ended,
        Left,
        WatchersFull,
        TooSlow
    };
    CloseReason WhyClosed() const { return closeReason_; }
    const std::string &ClosedBecause() const { return closedBecause_; }
    // The host lets its guest go (one that never started a match and fell
    // silent) and waits for another.
    void DropGuest();
    std::uint16_t Port() const;
    int Refused() const { return refused_; }
    // Counts the times a guest's new program took the place of the one gone silent.
    int GuestReturns() const { return guestReturns_; }
    // Callers that said they are the guest's new program and have not yet shown
    // the secret; a few at a time, each for a moment.
    static constexpr std::size_t kMaxReturning = 4;

    // The host's watchers, by an id of their own (ids are never used again).
    static constexpr std::size_t kMaxWatchers = 8;
    const std::vector<std::uint32_t> &Watchers() const { return watcherIds_; }
    void SendToWatcher(std::uint32_t id, const Outgoing &packet);
    // Lets a watcher go, telling it that it fell too far behind.
    void DropWatcher(std::uint32_t id);
    struct FromWatcher {
        std::uint32_t id;
        std::vector<std::uint8_t> bytes;
    };
    // What watchers sent since the last call: a few datagrams each, the rest dropped.
    std::vector<FromWatcher> TakeFromWatchers() { return std::exchange(fromWatchers_, {}); }
    // Disconnect timeouts: silence longer than this closes the link. By default a
    // call gives up after a few seconds, and a link in a match waits longer than
    // the match itself does for a peer that has gone quiet.
    void SetTimeout(std::uint32_t minimumMs, std::uint32_t maximumMs);

  private:
    EnetLink(ENetHost *host, bool isHost);
    void close(CloseReason reason, std::string why);
    // Callers that have not finished their greeting within a few seconds (1.5 s
    // when they fill the host's places) are let go: half-open calls never fill
    // the host's room, nor do callers that say they come back and show no secret.
    void dropHalfOpen();
    // A caller that says it is the guest's new program showed what it has:
    // with the guest's secret it takes the guest's place, else it is turned away.
    void returningShowed(ENetPeer *caller, std::span<const std::uint8_t> bytes);
    // The caller that showed the secret takes the guest's place once the old
    // program has been silent a moment (a new program may start quicker).
    bool takePlace(ENetPeer *caller);
    void giveSecret();
    // ENet's hook for each datagram it reads: ours are taken before ENet's parser.
    static int intercept(ENetHost *host, ENetEvent *event);
    int service(std::uint32_t waitMs, ENetEvent &event);

    ENetHost *host_ = nullptr;
    ENetPeer *peer_ = nullptr;
    bool isHost_;
    std::uint32_t greeting_; // what a call from this link says it is
    State state_;
    std::string closedBecause_;
    std::vector<std::vector<std::uint8_t>> received_;
    std::vector<Raw> raw_;
    int refused_ = 0;
    CloseReason closeReason_ = CloseReason::None;
    std::uint32_t timeoutMin_ = 3000, timeoutMax_ = 6000;
    std::uint32_t matchTimeoutMin_ = 21000, matchTimeoutMax_ = 21000;
    std::vector<std::uint32_t> halfOpenSince_; // by ENet peer, 0: none
    int guestReturns_ = 0;
    std::optional<RejoinSecret> guestSecret_; // the host's, for its guest
    std::optional<RejoinSecret> presented_;   // a guest's, to come back with
    std::optional<RejoinSecret> givenSecret_; // a guest's, from its host
    struct Returning {
        ENetPeer *peer;
        std::uint32_t since;
        bool showedSecret = false;
    };
    std::vector<Returning> returning_;
    std::vector<ENetPeer *> watchers_; // beside watcherIds_
    std::vector<std::uint32_t> watcherIds_;
    std::uint32_t nextWatcherId_ = 1;
    std::vector<FromWatcher> fromWatchers_;

    static std::unique_ptr<EnetLink> call(const std::string &host, std::uint16_t port,
                                          std::uint32_t greeting, std::string &error,
                                          const std::optional<RejoinSecret> &secret);
    bool isReturning(const ENetPeer *peer) const;
    int watcherAt(const ENetPeer *peer) const;
    void connected(ENetEvent &e);
};

} // namespace net
