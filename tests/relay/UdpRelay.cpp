/*
 * Passes datagrams between a guest and a host on the loopback address while delaying, dropping,
 * doubling and reordering them. Pump drives it all on the caller's thread: take reads a socket,
 * hold decides each datagram's fate and queues it by due time, and sendDue sends what has come
 * due. Nothing moves between calls to Pump.
 */
#include "relay/UdpRelay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace net
{

namespace
{

// A steady clock, so that setting the system time cannot shift due times.
std::uint64_t nowUs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Must not block, because take reads until recvfrom fails. Returns -1 on failure, with no
// descriptor left open.
int boundSocket(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in a = loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

UdpRelay::UdpRelay(std::uint16_t listenPort, std::uint16_t hostPort, LinkFaults faults)
    : host_(loopback(hostPort)), faults_(faults), rng_(faults.seed)
{
    guestSide_ = boundSocket(listenPort);
    // Port 0 lets the system choose; the host's replies come back to this socket.
    hostSide_ = boundSocket(0);
}

UdpRelay::~UdpRelay()
{
    if (guestSide_ >= 0)
        close(guestSide_);
    if (hostSide_ >= 0)
        close(hostSide_);
}

std::uint16_t UdpRelay::Port() const
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (guestSide_ < 0 || getsockname(guestSide_, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

void UdpRelay::hold(std::vector<std::uint8_t> bytes, bool toHost, std::uint64_t now)
{
    std::uniform_real_distribution<> chance(0, 1);
    if (chance(rng_) < faults_.drop) {
        return;
    }
    // Called once per copy, so a duplicate gets its own delay and may arrive first. With delayMs
    // 20 and jitterMs 10 a copy waits 20 to 30 ms, before any reordering.
    auto due = [&]() {
        std::uint64_t ms = std::uint64_t(faults_.delayMs);
        if (faults_.jitterMs > 0)
            ms += rng_() % std::uint64_t(faults_.jitterMs + 1);
        if (chance(rng_) < faults_.reorder) {
            ms += 5 + rng_() % 30; // long enough for a few later ones to pass it
        }
        return now + ms * 1000;
    };
    if (chance(rng_) < faults_.duplicate) {
        held_.push({due(), order_++, toHost, bytes});
    }
    held_.push({due(), order_++, toHost, std::move(bytes)});
}

void UdpRelay::take(int fd, bool toHost, std::uint64_t now)
{
    std::vector<std::uint8_t> buf(65536);
    // The cap returns control to Pump under a steady stream, so that due datagrams still go out.
    for (int n = 0; n < 256; ++n) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t got =
            recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
        // An empty queue also ends up here, the usual way out.
        if (got < 0)
            return;
        if (toHost) {
            // The guest is whoever spoke first; anyone else on the port is ignored,
            // unless the guest has been silent a while (its program started again).
            const bool other =
                from.sin_port != guest_.sin_port || from.sin_addr.s_addr != guest_.sin_addr.s_addr;
            if (!guestKnown_ || (other && now > lastGuestUs_ + 250'000)) {
                guest_ = from;
                guestKnown_ = true;
            } else if (other) {
                continue;
            }
            lastGuestUs_ = now;
        }
        hold(std::vector<std::uint8_t>(buf.begin(), buf.begin() + got), toHost, now);
    }
}

void UdpRelay::sendDue(std::uint64_t now)
{
    while (!held_.empty() && held_.top().dueUs <= now) {
        // Refers into the queue, so the pop has to wait until after the send.
        const Held &h = held_.top();
        if (h.toHost)
            sendto(hostSide_, h.bytes.data(), h.bytes.size(), 0,
                   reinterpret_cast<const sockaddr *>(&host_), sizeof host_);
        else if (guestKnown_)
            sendto(guestSide_, h.bytes.data(), h.bytes.size(), 0,
                   reinterpret_cast<const sockaddr *>(&guest_), sizeof guest_);
        held_.pop();
    }
}

void UdpRelay::Pump(int ms)
{
    if (!Valid())
        return;
    // With ms 0 or less, Pump sends what is due and returns without reading the sockets.
    const std::uint64_t until = nowUs() + std::uint64_t(std::max(ms, 0)) * 1000;
    for (;;) {
        std::uint64_t now = nowUs();
        sendDue(now);
        if (now >= until)
            return;
        std::uint64_t wakeUs = until;
        if (!held_.empty())
            wakeUs = std::min(wakeUs, held_.top().dueUs);
        pollfd fds[2] = {{guestSide_, POLLIN, 0}, {hostSide_, POLLIN, 0}};
        // Rounded up to whole milliseconds: 400 us left waits 1 ms, where rounding down would make
        // poll return at once and the loop spin.
        const int waitMs = int((wakeUs > now ? wakeUs - now + 999 : 0) / 1000);
        if (poll(fds, 2, waitMs) > 0) {
            // Read again because poll may have slept, and delays count from arrival.
            now = nowUs();
            if (fds[0].revents & POLLIN)
                take(guestSide_, true, now);
            if (fds[1].revents & POLLIN)
                take(hostSide_, false, now);
        }
    }
}

} // namespace net
