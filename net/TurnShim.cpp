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

void randomBytes(std::span<std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n > 0)
            done += std::size_t(n);
    }
}

} // namespace

TurnShim::TurnShim(int fd, std::uint16_t port, TurnClient client)
    : fd_(fd), port_(port), client_(std::move(client))
{
}

TurnShim::~TurnShim()
{
    // The relay frees the allocation at once rather than at its lifetime's end.
    if (const auto release = client_.Release())
        send(client_.Server(), *release);
    close(fd_);
}

std::unique_ptr<TurnShim> TurnShim::Open(TurnClient::Credentials credentials,
                                         const meet::Endpoint &peer, std::string &error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        if (fd >= 0)
            close(fd);
        error = "cannot open a socket for the relay";
        return nullptr;
    }
    return std::unique_ptr<TurnShim>(
        new TurnShim(fd, ntohs(a.sin_port), TurnClient(std::move(credentials), peer, randomBytes)));
}

void TurnShim::send(const meet::Endpoint &to, std::span<const std::uint8_t> bytes)
{
    if (to.port == 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.address);
    a.sin_port = htons(to.port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

void TurnShim::Pump(std::uint64_t nowMs)
{
    const meet::Endpoint relay = client_.Server();
    std::uint8_t buffer[2048];
    // A bounded batch a call, so that a flood cannot hold the game.
    for (int i = 0; i < 256; ++i) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got =
            recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &n);
        if (got < 0)
            break;
        const meet::Endpoint sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        const std::span<const std::uint8_t> bytes(buffer, std::size_t(got));
        if (sender == relay) {
            if (const auto data = client_.Receive(bytes, nowMs)) {
                ++fromPeer_;
                send({kLoopback, enetPort_}, *data);
            }
        } else if (sender == meet::Endpoint{kLoopback, enetPort_} && enetPort_ != 0) {
            if (const auto frame = client_.Wrap(bytes)) {
                ++toPeer_;
                send(relay, *frame);
            }
        }
    }
    for (const std::vector<std::uint8_t> &request : client_.Step(nowMs))
        send(relay, request);
}

} // namespace net
