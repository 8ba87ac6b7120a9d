/*
 * Answers port mapping requests with real UDP datagrams while the test's own thread watches the
 * outcome. The constructor binds the socket and starts a worker, which polls, reads one request,
 * builds the reply by its opcode and sends it back to whoever asked. The Answer given at
 * construction bends one part of that reply or withholds it. The worker counts mappings and
 * removals in atomics, which the test may read at any moment.
 */
#pragma once
// A home router of a test's own: NAT-PMP on 127.0.0.1 at the protocol's port,
// answering as told, on a thread of its own until it goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class LoopbackRouter
{
  public:
    // Silent still reads the requests but counts none of them, because the worker skips them
    // before it reaches the counters.
    enum class Answer { Honest, ForAnotherPort, LoopbackAsPublic, Silent };
    explicit LoopbackRouter(Answer answer) : answer_(answer)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(5351);
        // The port is fixed, so bind fails when another socket already holds it; then no thread
        // starts and Bound() tells the test.
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (bound_)
            thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackRouter()
    {
        // The worker sees the flag after at most one 20 ms poll, and the join comes before close
        // so that it never polls a closed descriptor.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool Bound() const { return bound_; }
    // Requests for a mapping of `port`, and to drop it (lifetime 0).
    int Requests(int port) const { return port == lastPort_ ? requests_.load() : 0; }
    int Removals(int port) const { return port == lastPort_ ? removals_.load() : 0; }

  private:
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            std::uint8_t in[64];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got =
                recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &n);
            if (got < 2 || in[0] != 0 || answer_ == Answer::Silent)
                continue;
            std::vector<std::uint8_t> out = {0, std::uint8_t(128 + in[1]), 0, 0, 0, 0, 0, 1};
            if (in[1] == 0 && got == 2) {
                const std::vector<std::uint8_t> address =
                    answer_ == Answer::LoopbackAsPublic
                        ? std::vector<std::uint8_t>{127, 0, 0, 1}
                        : std::vector<std::uint8_t>{198, 51, 100, 2};
                out.insert(out.end(), address.begin(), address.end());
            } else if (in[1] == 1 && got == 12) {
                // The comparison adds 1 for ForAnotherPort: asked for 27960, the reply names
                // 27961, while lastPort_ keeps 27960, so Requests(27960) still counts it.
                const int privatePort = (in[4] << 8 | in[5]) + (answer_ == Answer::ForAnotherPort);
                // A suggested public port of 0 leaves the choice to the router, which then gives
                // the private port's number.
                const int publicPort = (in[6] << 8 | in[7]) ? (in[6] << 8 | in[7]) : privatePort;
                const bool removal = (in[8] | in[9] | in[10] | in[11]) == 0;
                lastPort_ = in[4] << 8 | in[5];
                ++(removal ? removals_ : requests_);
                out.insert(out.end(), {std::uint8_t(privatePort >> 8), std::uint8_t(privatePort),
                                       std::uint8_t(publicPort >> 8), std::uint8_t(publicPort),
                                       in[8], in[9], in[10], in[11]});
            } else {
                continue;
            }
            sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&from), n);
        }
    }

    Answer answer_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> lastPort_{0}, requests_{0}, removals_{0};
    std::thread thread_;
};
