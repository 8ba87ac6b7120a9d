#pragma once
// The relay in the process: ENet calls this shim's port on 127.0.0.1 as if it
// were the other peer, and the shim carries each datagram both ways through a
// TURN allocation, so the match's own protocol does not change. One socket;
// only the relay server and the local ENet socket are listened to.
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

    // Where ENet calls (127.0.0.1), and ENet's own port once known.
    std::uint16_t Port() const { return port_; }
    void SetLocal(std::uint16_t enetPort) { enetPort_ = enetPort; }
    // Carries what waits, both ways, and keeps the allocation alive.
    void Pump(std::uint64_t nowMs);
    const TurnClient &Client() const { return client_; }
    // Datagrams relayed each way, for the figures.
    std::uint64_t ToPeer() const { return toPeer_; }
    std::uint64_t FromPeer() const { return fromPeer_; }

  private:
    TurnShim(int fd, std::uint16_t port, TurnClient client);
    void send(const meet::Endpoint &to, std::span<const std::uint8_t> bytes);

    int fd_;
    std::uint16_t port_;
    std::uint16_t enetPort_ = 0;
    TurnClient client_;
    std::uint64_t toPeer_ = 0, fromPeer_ = 0;
};

} // namespace net
