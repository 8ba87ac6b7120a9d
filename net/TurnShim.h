#pragma once
// The relay in the process: ENet calls this shim's port on 127.0.0.1 as if it
// were the other peer, and the shim carries each datagram both ways through a
// TURN allocation, so the match's own protocol does not change. Each peer of
// the allocation has a port of its own here, so that ENet tells them apart as
// it would tell apart peers calling from the network. Only the relay server
// and the local ENet socket are listened to.
#include "net/TurnClient.h"

#include <memory>

namespace net
{

class TurnShim
{
  public:
    static std::unique_ptr<TurnShim> Open(TurnClient::Credentials credentials,
                                          const meet::Endpoint &peer, std::string &error);
    ~TurnShim();
    TurnShim(const TurnShim &) = delete;
    TurnShim &operator=(const TurnShim &) = delete;

    // Where ENet calls the first peer (127.0.0.1), and ENet's own port once known.
    std::uint16_t Port() const { return paths_.front().port; }
    void SetLocal(std::uint16_t enetPort) { enetPort_ = enetPort; }
    // Another peer through the same allocation (another address of the one
    // peer, such as its own relay, or a watcher): the port where ENet calls
    // it, the same for one added before; nothing when no more can be added.
    std::optional<std::uint16_t> AddPeer(const meet::Endpoint &peer);
    // Whether ENet's peer at `local` is one of this shim's ports (it came
    // through the relay), and which peer of the allocation that port stands for.
    std::optional<meet::Endpoint> PeerBehind(const meet::Endpoint &local) const;
    // Carries what waits, both ways, and keeps the allocation alive.
    void Pump(std::uint64_t nowMs);
    const TurnClient &Client() const { return client_; }
    // Datagrams relayed each way, for the figures.
    std::uint64_t ToPeer() const { return toPeer_; }
    std::uint64_t FromPeer() const { return fromPeer_; }

  private:
    struct Path {
        int fd;             // the first path's socket also speaks to the relay
        std::uint16_t port; // on 127.0.0.1
    };
    TurnShim(Path first, TurnClient client);
    void send(int fd, const meet::Endpoint &to, std::span<const std::uint8_t> bytes);

    std::vector<Path> paths_; // by the client's peer number
    std::uint16_t enetPort_ = 0;
    TurnClient client_;
    std::uint64_t toPeer_ = 0, fromPeer_ = 0;
};

} // namespace net
