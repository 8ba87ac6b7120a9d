// Finding hosts on the local network: the wire read strictly, and real sockets
// on this machine's loopback, where 127.255.255.255 is the broadcast address of
// lo and every test takes a port of its own (port 0 for the first host, the
// others beside it), so parallel tests never hear each other.
#include "net/LanDiscovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace net
{
namespace
{

std::vector<std::uint8_t> bytes(const std::string &s)
{
    return {s.begin(), s.end()};
}

TEST(LanWire, ReadsOnlyWellFormedDatagrams)
{
    const std::vector<std::uint8_t> good = WriteLanAnswer({27960, "Алиса"});
    ASSERT_FALSE(good.empty());
    EXPECT_EQ(ReadLanAnswer(good), (LanAnswer{27960, "Алиса"}));
    EXPECT_LE(WriteLanAnswer({65535, std::string(64, 'x')}).size(), kLanDatagram);
    EXPECT_TRUE(IsLanQuery(LanQuery()));

    struct Case {
        const char *what;
        std::vector<std::uint8_t> datagram;
    };
    auto withByte = [&](std::size_t at, std::uint8_t b) {
        auto d = good;
        d[at] = b;
        return d;
    };
    auto longer = good;
    longer.push_back('!');
    auto shorter = good;
    shorter.pop_back();
    auto control = WriteLanAnswer({27960, "AB"});
    control.back() = '\n';
    auto tooLong = WriteLanAnswer({27960, std::string(64, 'x')});
    tooLong.insert(tooLong.end() - 1, 'x');
    tooLong[12] = 65;
    const Case cases[] = {
        {"empty", {}},
        {"magic only", bytes("KRUGOBOY!")},
        {"another version", withByte(9, 2)},
        {"another game", withByte(0, 'X')},
        {"port 0",
         [&] {
             auto d = withByte(10, 0);
             d[11] = 0;
             return d;
         }()},
        {"a byte more than the name", longer},
        {"a byte less than the name", shorter},
        {"a control character in the name", control},
        {"a name longer than the wire carries", tooLong},
        {"broken UTF-8",
         [&] {
             auto d = WriteLanAnswer({27960, "AB"});
             d.back() = 0xd0;
             return d;
         }()},
        {"a query", LanQuery()},
        {"larger than any datagram of ours", std::vector<std::uint8_t>(kLanDatagram + 1, 'K')},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(ReadLanAnswer(c.datagram)) << c.what;

    auto padded = LanQuery();
    padded[50] = 1;
    auto shortQuery = LanQuery();
    shortQuery.pop_back();
    for (const auto &q : {padded, shortQuery, good, bytes("KRUGOBOY?\x01")})
        EXPECT_FALSE(IsLanQuery(q));
    // A name the wire cannot carry is not offered at all.
    EXPECT_TRUE(WriteLanAnswer({27960, std::string(65, 'x')}).empty());
    EXPECT_TRUE(WriteLanAnswer({27960, "a\x01"}).empty());
    EXPECT_TRUE(WriteLanAnswer({0, "a"}).empty());
}

TEST(LanWire, AnswersOnlyLocalNetworks)
{
    struct Case {
        const char *address;
        bool local;
    };
    for (auto [address, local] :
         {Case{"127.0.0.1", true}, Case{"127.255.1.2", true}, Case{"10.1.2.3", true},
          Case{"172.16.0.1", true}, Case{"172.31.255.255", true}, Case{"192.168.7.8", true},
          Case{"169.254.0.9", true}, Case{"172.32.0.1", false}, Case{"172.15.255.255", false},
          Case{"192.169.0.1", false}, Case{"11.0.0.1", false}, Case{"8.8.8.8", false},
          Case{"100.64.0.1", false}}) {
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, address, &a), 1);
        EXPECT_EQ(IsLocalNetworkAddress(ntohl(a.s_addr)), local) << address;
    }
}

// A socket of the test's own on the loopback, to play a stranger.
class Stranger
{
  public:
    Stranger() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {}
    ~Stranger() { ::close(socket_); }
    void send(std::uint16_t port, const std::vector<std::uint8_t> &d) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    int received() const
    {
        int n = 0;
        std::uint8_t buffer[256];
        while (::recv(socket_, buffer, sizeof buffer, 0) >= 0)
            ++n;
        return n;
    }

  private:
    int socket_;
};

class LanLoopback : public testing::Test
{
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(first.Open({"", 0}, error)) << error;
        place = {"127.255.255.255", first.Port()};
        ASSERT_TRUE(second.Open(place, error)) << error;
        ASSERT_TRUE(finder.Open(place, error)) << error;
        first.SetAnswer({27960, "Алиса"});
        second.SetAnswer({31000, "Борис"});
    }
    // Everyone polls every 2 ms until `done` or a second of the test's clock.
    bool runUntil(const std::function<bool()> &done, std::uint64_t forMs = 1000)
    {
        for (std::uint64_t end = nowMs + forMs; nowMs < end; nowMs += 2) {
            finder.Poll(nowMs);
            first.Poll(nowMs);
            second.Poll(nowMs);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const LanHost &h : finder.Hosts())
            n.push_back(h.name + "@" + h.address + ":" + std::to_string(h.port));
        return n;
    }

    LanAnnouncer first, second;
    LanFinder finder;
    LanPlace place;
    std::uint64_t nowMs = 10'000;
};

TEST_F(LanLoopback, FindsEveryHostByNameAndForgetsOneThatStopped)
{
    ASSERT_TRUE(runUntil([&] { return finder.Hosts().size() == 2; }))
        << testing::PrintToString(names());
    std::vector<std::string> found = names();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Алиса@127.0.0.1:27960", "Борис@127.0.0.1:31000"}));

    // A host that renames itself is the same host.
    second.SetAnswer({31000, "Боря"});
    ASSERT_TRUE(runUntil(
        [&] {
            return std::any_of(finder.Hosts().begin(), finder.Hosts().end(),
                               [](const LanHost &h) { return h.name == "Боря"; });
        },
        2 * LanFinder::kQueryEveryMs));
    EXPECT_EQ(finder.Hosts().size(), 2u);

    // A host that found its guest stops answering and leaves the list.
    second.SetAnswer({0, "gone"});
    nowMs += LanFinder::kForgetMs;
    ASSERT_TRUE(runUntil([&] { return finder.Hosts().size() == 1; }, 2 * LanFinder::kQueryEveryMs));
    EXPECT_EQ(finder.Hosts()[0].name, "Алиса");
}

TEST_F(LanLoopback, AFloodGetsBoundedAnswersAndJunkIsIgnored)
{
    Stranger stranger;
    auto junkQuery = LanQuery();
    junkQuery.back() = 7;
    // Two rounds a second apart: the burst, then what the rate has refilled.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 30; ++i) {
            stranger.send(first.Port(), LanQuery());
            stranger.send(first.Port(), junkQuery);
            stranger.send(first.Port(), std::vector<std::uint8_t>(300, 'K'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A datagram to the shared port reaches one of the two hosts there.
        for (int i = 0; i < 4; ++i) {
            first.Poll(nowMs);
            second.Poll(nowMs);
        }
        EXPECT_EQ(first.Answered() + second.Answered(),
                  std::uint64_t(LanAnnouncer::kAnswerBurst) * (round + 1));
        nowMs += 1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stranger.received(), int(LanAnnouncer::kAnswerBurst * 2));

    // Answers nobody asked for still fill no more than the list's bound, and junk none of it.
    for (int port = 1; port <= int(LanFinder::kMaxHosts) + 10; ++port) {
        stranger.send(finder.Port(), WriteLanAnswer({std::uint16_t(port), "x"}));
        stranger.send(finder.Port(), bytes("KRUGOBOY!\x01garbage"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 4; ++i)
        finder.Poll(nowMs);
    EXPECT_EQ(finder.Hosts().size(), LanFinder::kMaxHosts);
}

} // namespace
} // namespace net
