// The real krugoboy-meet on this machine's loopback: it says where it listens,
// holds a thousand hosts, survives a flood of junk and forged requests with its
// memory bounded while another match meets meanwhile, and ends on SIGTERM.
#include "meet/MeetProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace meet
{
namespace
{

// One UDP socket on a loopback address of its own.
class Peer
{
  public:
    explicit Peer(std::uint32_t address)
    {
        // The port stays zero in the address, so the system picks a free one at bind, and
        // getsockname then writes the chosen port back for self_.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
        self_ = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    }
    ~Peer() { close(fd_); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another socket.
    Peer(const Peer &) = delete;
    bool ok() const { return ok_; }
    const Endpoint &self() const { return self_; }
    void send(const Endpoint &to, std::span<const std::uint8_t> bytes) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(to.address);
        a.sin_port = htons(to.port);
        // MSG_DONTWAIT drops a datagram when the send buffer is full instead of holding up the
        // flood. The result is ignored because UDP may lose it anyway; ask() tries again.
        sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a),
               sizeof a);
    }
    // The next message from the server within `waitMs`, skipping anything else.
    std::optional<Message> receive(int waitMs) const
    {
        // The deadline is fixed once, so a stream of undecodable datagrams cannot stretch the
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            std::uint8_t buffer[1024];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0)
                if (auto m = Decode(std::span(buffer, std::size_t(n))))
                    return m;
        }
    }
    // Probe, challenge, then the request with the cookie, tried again while a
    // busy machine or a flood loses datagrams (a bounded number of times).
    template <typename Request> std::optional<Message> ask(const Endpoint &server, Request request)
    {
        // A probe and a request each use up an attempt of at most 300 ms, so the call gives up
        // after about six seconds.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // The cookie outlives the call, so a later ask() from the same peer goes straight to
            // its request.
            if (!cookie_) {
                send(server, Encode(Probe{}));
                if (auto m = receive(300); m && std::holds_alternative<Challenge>(*m))
                    cookie_ = std::get<Challenge>(*m).cookie;
                continue;
            }
            // Callers leave the cookie field empty; it is filled in here before encoding.
            request.cookie = *cookie_;
            send(server, Encode(request));
            // Whichever message decodes first is returned, so callers check its type before using
            // it.
            if (auto m = receive(300))
                return m;
        }
        return std::nullopt;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    Endpoint self_;
    std::optional<Cookie> cookie_;
};

class MeetProcessTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        int out[2];
        // Close-on-exec keeps the pipe's own descriptors out of the server; the duplicate that
        // dup2 makes on descriptor 1 does not inherit the flag and stays open as its output.
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
#if defined(__SANITIZE_ADDRESS__)
        // The address checker keeps freed blocks aside for a while, so a flood of
        // short-lived messages would show as growth the server itself never keeps.
        const char *asan = getenv("ASAN_OPTIONS");
        // Options already set are kept and the new one is joined with a colon only when needed:
        // "a=1" becomes "a=1:quarantine_size_mb=0".
        const std::string options =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(out[1], 1);
            // Port 0 lets the system choose, so runs side by side do not collide. The limit of
            // 1200 leaves room for the thousand hosts and those of the extra meetings.
            execl(KRUG_MEET_EXE, KRUG_MEET_EXE, "--port", "0", "--bind", "127.0.0.1", "--max-hosts",
                  "1200", static_cast<char *>(nullptr));
            // Reached only if execl fails; _exit ends the child without running the test program's
            // own exit handlers.
            _exit(127);
        }
        // Without this the parent would hold the pipe open itself, and a server that died early
        // would show only as a timeout.
        close(out[1]);
        std::string said;
        pollfd p{out[0], POLLIN, 0};
        char c;
        // Reads one byte at a time to stop exactly at the line's end, waiting up to five seconds
        // for each byte.
        while (said.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0 &&
               read(out[0], &c, 1) == 1)
            said += c;
        close(out[0]);
        ASSERT_EQ(said.rfind("listening on ", 0), 0u) << said;
        // The prefix is 13 characters long, so the number after it is the port; 0x7f000001 is
        // 127.0.0.1.
        server_ = {0x7f000001, std::uint16_t(std::stoi(said.substr(13)))};
        ASSERT_NE(server_.port, 0);
    }
    void TearDown() override
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Takes the number from a line such as "VmRSS:    5120 kB": stol skips the blanks and stops
    // before the unit. Gives -1 when the line is not there.
    long residentKb() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }
    bool alive() const
    {
        // A signal 0 still succeeds on an ended process that nobody has waited for, so waitpid has
        // to confirm that it is running.
        return kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    // A host and a guest, each on an address of its own, meet by a code.
    void meetOnce(std::uint32_t hostAddress, std::uint32_t guestAddress)
    {
        Peer host(hostAddress), guest(guestAddress);
        ASSERT_TRUE(host.ok() && guest.ok());
        const auto registered = host.ask(server_, Register{{}, host.self()});
        ASSERT_TRUE(registered && std::holds_alternative<Registered>(*registered));
        const Code code = std::get<Registered>(*registered).code;
        const auto toGuest = guest.ask(server_, Lookup{{}, code, guest.self(), false});
        ASSERT_TRUE(toGuest && std::holds_alternative<Matched>(*toGuest));
        EXPECT_EQ(std::get<Matched>(*toGuest).peerPublic, host.self());
        // The host sends nothing here: the guest's lookup makes the server tell the host as well,
        // so a plain receive is enough.
        const auto toHost = host.receive(3000);
        ASSERT_TRUE(toHost && std::holds_alternative<Matched>(*toHost));
        EXPECT_EQ(std::get<Matched>(*toHost).peerPublic, guest.self());
    }

    pid_t pid_ = -1;
    // While this is false TearDown kills and reaps the server; once the process has been waited
    // for, its pid may belong to another and must not be signalled.
    bool ended_ = false;
    Endpoint server_;
};

TEST_F(MeetProcessTest, HoldsAThousandHostsAndAFloodNeitherGrowsItNorStopsAnotherMatch)
{
    // A thousand hosts, sixteen behind each of 63 addresses (as many as one
    // address may have), all kept open so their codes stay theirs.
    std::vector<std::unique_ptr<Peer>> hosts;
    std::size_t registered = 0;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        hosts.push_back(std::make_unique<Peer>(0x7f010000u + 1 + i / 16));
        ASSERT_TRUE(hosts.back()->ok());
        const auto m = hosts.back()->ask(server_, Register{{}, hosts.back()->self()});
        // Adds one or zero instead of stopping, so a failure shows how many hosts got in.
        registered += m && std::holds_alternative<Registered>(*m);
    }
    EXPECT_EQ(registered, 1000u);
    // Measured after the hosts are registered, so the later difference is the growth during the
    // flood alone.
    const long beforeFloodKb = residentKb();

    // Junk, cut and bent messages, probes and forged cookies from many
    // addresses, more than the server answers in the time.
    std::mt19937 pick(5);
    std::vector<std::unique_ptr<Peer>> flooders;
    for (std::uint32_t i = 0; i < 64; ++i)
        flooders.push_back(std::make_unique<Peer>(0x7f020000u + 1 + i));
    const Code someCode{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    const std::vector<std::vector<std::uint8_t>> seeds = {
        Encode(Probe{}), Encode(Register{{}, {}}), Encode(Lookup{{}, someCode, {}, false}),
        Encode(Unregister{{}, someCode}), std::vector<std::uint8_t>(600, 'K')};
    for (int i = 0; i < 100'000; ++i) {
        // A fresh copy each time, so bending and cutting never change the seeds.
        std::vector<std::uint8_t> bytes = seeds[std::size_t(i) % seeds.size()];
        // The byte is bent before the cut below, while the message is sure to have one; the fixed
        // seed of the generator repeats the same choices on every run.
        if (i % 3 == 0)
            bytes[pick() % bytes.size()] = std::uint8_t(pick());
        // The new length lies between 0 and one less than the old, so empty datagrams are sent
        // too.
        if (i % 7 == 0)
            bytes.resize(pick() % bytes.size());
        flooders[std::size_t(i) % flooders.size()]->send(server_, bytes);
        // Happens five times, at 0, 20000 and so on to 80000, with a new host address each time
        // and the same guest address.
        if (i % 20'000 == 0)
            meetOnce(0x7f030001u + std::uint32_t(i / 20'000), 0x7f040001u);
    }
    meetOnce(0x7f030010u, 0x7f040002u);
    ASSERT_TRUE(alive());
    const long afterFloodKb = residentKb();
    // If every datagram arrived, keeping just 21 bytes of each would add up to more than these
    // 2048 kB.
    EXPECT_LT(afterFloodKb - beforeFloodKb, 2048) << "a flood that keeps nothing";
    std::cerr << "meeting server: " << beforeFloodKb << " kB resident with 1000 hosts, "
              << afterFloodKb << " kB after the flood\n";

    // The codes of the first hosts still lead to them.
    Peer guest(0x7f040003u);
    const auto again = hosts[0]->ask(server_, Register{{}, hosts[0]->self()});
    ASSERT_TRUE(again && std::holds_alternative<Registered>(*again));
    const auto found =
        guest.ask(server_, Lookup{{}, std::get<Registered>(*again).code, guest.self(), false});
    ASSERT_TRUE(found && std::holds_alternative<Matched>(*found));
    EXPECT_EQ(std::get<Matched>(*found).peerPublic, hosts[0]->self());

    // SIGTERM leaves the server the chance to finish in order, which the exit code of zero is
    // there to show.
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        usleep(100'000);
    ended_ = WIFEXITED(status);
    EXPECT_TRUE(ended_ && WEXITSTATUS(status) == 0) << "ends by itself on SIGTERM";
}

TEST(MeetProgramTest, ABadOptionIsRefusedWithItsReason)
{
    const struct {
        std::vector<const char *> args;
        const char *says;
    } cases[] = {
        {{"--port", "65536"}, "is not a port"},
        {{"--relay", "relay.example"}, "is not an IPv4 address"},
        {{"--relay", "10.0.0.1"}, "needs the relay's shared secret"},
        {{"--relay-secret-file", "/nonexistent/secret"}, "cannot read the relay secret file"},
        {{"--max-hosts", "0"}, "is not a count"},
        {{"--frobnicate"}, "unknown option"},
    };
    for (const auto &c : cases) {
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(err[1], 2);
            std::vector<const char *> argv{KRUG_MEET_EXE};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            argv.push_back(nullptr);
            // Done in the child alone, so a secret in the surrounding environment cannot satisfy
            // the relay case and the test program's own environment stays as it was.
            unsetenv("KRUG_MEET_RELAY_SECRET");
            execv(KRUG_MEET_EXE, const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(err[1]);
        std::string said;
        char buffer[256];
        pollfd p{err[0], POLLIN, 0};
        // Reads until the child closes its end, and before waitpid, so the child cannot get stuck
        // on a full pipe.
        for (ssize_t n; poll(&p, 1, 5000) > 0 && (n = read(err[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, std::size_t(n));
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Code 2 is the program's own refusal; a failed execv would give 127.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.args[0];
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

} // namespace
} // namespace meet
