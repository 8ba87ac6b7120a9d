/*
 * Joins local UDP sockets to a TurnClient, which has no socket of its own. Datagrams to and from
 * the relay pass through the first socket; ENet's traffic uses a socket for each path, so that the
 * port tells the peers apart. Open builds the shim, SetLocal must name ENet's port before ENet's
 * datagrams are taken, and Pump must then be called regularly, since reading and the client's
 * retries and refreshes happen only there.
 */
#include "net/TurnShim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net
{

namespace
{

constexpr std::uint32_t kLoopback = 0x7f000001;
// A bounded batch a call, so that a flood cannot hold the game.
constexpr int kBatch = 256;

void randomBytes(std::span<std::uint8_t> bytes)
{
    // getrandom may fill only part of the span or be interrupted by a signal, so each turn goes on
    // from what is already filled.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n > 0)
            done += std::size_t(n);
    }
}

// A socket of this machine's own, on a port the system picks; -1 when none.
int openSocket(std::uint16_t &port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

TurnShim::TurnShim(Path first, TurnClient client) : paths_{first}, client_(std::move(client)) {}

// The release goes out before the sockets close, and through the first one, because a relay knows
// an allocation by the address and port that asked for it.
TurnShim::~TurnShim()
{
    // The relay frees the allocation at once rather than at its lifetime's end.
    if (const auto release = client_.Release())
        send(paths_.front().fd, client_.Server(), *release);
    for (const Path &p : paths_)
        close(p.fd);
}

std::unique_ptr<TurnShim> TurnShim::Open(TurnClient::Credentials credentials,
                                         const meet::Endpoint &peer, std::string &error)
{
    Path first{-1, 0};
    first.fd = openSocket(first.port);
    if (first.fd < 0) {
        error = "cannot open a socket for the relay";
        return nullptr;
    }
    return std::unique_ptr<TurnShim>(
        new TurnShim(first, TurnClient(std::move(credentials), peer, randomBytes)));
}

std::optional<std::uint16_t> TurnShim::AddPeer(const meet::Endpoint &peer)
{
    const std::optional<std::size_t> n = client_.AddPeer(peer);
    if (!n)
        return std::nullopt;
    // The client gives a known peer its old number, so the socket is reused and no second port is
    // opened.
    if (*n < paths_.size())
        return paths_[*n].port;
    Path path{-1, 0};
    path.fd = openSocket(path.port);
    if (path.fd < 0)
        return std::nullopt; // the peer's channel stays unused: nothing reaches it
    paths_.push_back(path);
    return path.port;
}

std::optional<meet::Endpoint> TurnShim::PeerBehind(const meet::Endpoint &local) const
{
    for (std::size_t i = 0; i < paths_.size(); ++i)
        if (local == meet::Endpoint{kLoopback, paths_[i].port})
            return client_.PeerAt(i);
    return std::nullopt;
}

void TurnShim::send(int fd, const meet::Endpoint &to, std::span<const std::uint8_t> bytes)
{
    // enetPort_ is 0 until SetLocal is called, and there is nowhere to send until then.
    if (to.port == 0)
        return;
    // An Endpoint keeps address and port in host order: 0x7f000001 has to become the bytes 127, 0,
    // 0, 1.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.address);
    a.sin_port = htons(to.port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

void TurnShim::Pump(std::uint64_t nowMs)
{
    const meet::Endpoint relay = client_.Server(), enet{kLoopback, enetPort_};
    std::uint8_t buffer[2048];
    // The first socket hears the relay too; each hears ENet's calls to its peer.
    for (std::size_t path = 0; path < paths_.size(); ++path)
        for (int i = 0; i < kBatch; ++i) {
            // The batch counts for each socket: with three paths one call reads at most 3 * 256 =
            // 768 datagrams, ignored senders included.
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = recvfrom(paths_[path].fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr *>(&from), &n);
            // An empty queue ends up here as well as an error; either way this socket waits for
            // the next Pump. An empty datagram gives 0 and goes on.
            if (got < 0)
                break;
            const meet::Endpoint sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
            const std::span<const std::uint8_t> bytes(buffer, std::size_t(got));
            std::size_t peer = 0;
            if (path == 0 && sender == relay) {
                // Data leaves from the socket of the peer it came from, so ENet sees that peer's
                // port as the sender. Answers to the client's own requests yield no data.
                if (const auto data = client_.Receive(bytes, nowMs, &peer);
                    data && peer < paths_.size()) {
                    ++fromPeer_;
                    send(paths_[peer].fd, enet, *data);
                }
            } else if (sender == enet && enetPort_ != 0) {
                // The index of the socket ENet called is passed as the peer number. Until that
                // channel is bound Wrap gives nothing and the datagram is dropped.
                if (const auto frame = client_.Wrap(bytes, path)) {
                    ++toPeer_;
                    send(paths_.front().fd, relay, *frame);
                }
            }
        }
    // Comes last, so that the answers read above can lead to the next request in the same call.
    for (const std::vector<std::uint8_t> &request : client_.Step(nowMs))
        send(paths_.front().fd, relay, request);
}

} // namespace net
