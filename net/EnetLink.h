#pragma once
// The transport of a net match on ENet: one host, one guest, two channels (the
// unreliable one for input and round-trip pings, the reliable one for handlers,
// checksums, greetings and the goodbye). A third machine that calls while the
// host has its guest is refused. Every call returns at once or within the time
// it is given; nothing waits for the other machine without a bound.
#include "net/RollbackSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace net
{

// "ADDRESS" or "ADDRESS:PORT"; the port defaults to kDefaultPort. False with a
// message for an empty address or a port that is not 1 to 65535.
bool ParseAddress(const std::string &text, std::string &host, std::uint16_t &port,
                  std::string &error);

class EnetLink
{
  public:
    enum class State { Waiting, Connecting, Connected, Closed };

    // Listens on `port` of `bindAddress` ("" for every address of this machine).
    static std::unique_ptr<EnetLink> Host(std::uint16_t port, const std::string &bindAddress,
                                          std::string &error);
    // Calls the host; the answer comes in later Service calls.
    static std::unique_ptr<EnetLink> Join(const std::string &host, std::uint16_t port,
                                          std::string &error);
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

    State GetState() const { return state_; }
    // Why the link closed, for the player.
    const std::string &ClosedBecause() const { return closedBecause_; }
    std::uint16_t Port() const;
    int Refused() const { return refused_; }
    // ENet's own figures for the peer: round trip and the share of packets lost.
    std::uint32_t RoundTripMs() const;
    // Disconnect timeouts: silence longer than this closes the link.
    void SetTimeout(std::uint32_t minimumMs, std::uint32_t maximumMs);

  private:
    EnetLink(ENetHost *host, bool isHost);
    void close(std::string why);

    ENetHost *host_ = nullptr;
    ENetPeer *peer_ = nullptr;
    bool isHost_;
    State state_;
    std::string closedBecause_;
    std::vector<std::vector<std::uint8_t>> received_;
    int refused_ = 0;
    std::uint32_t timeoutMin_ = 3000, timeoutMax_ = 6000;
};

} // namespace net
