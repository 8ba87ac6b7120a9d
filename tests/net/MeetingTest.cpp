// Both peers' side of a meeting against the real server rules, datagrams
// carried by hand between endpoints that stand for the routers' public faces.
#include "net/Meeting.h"
#include "meet/MeetServer.h"

#include <gtest/gtest.h>

#include <random>

namespace net
{
namespace
{

using meet::Endpoint;
constexpr Endpoint kServer{0x0c000001, 27961};
constexpr Endpoint kHostPublic{0x0a000002, 27960}, kHostLocal{0xc0a80002, 27960};
constexpr Endpoint kGuestPublic{0x0b000003, 41000}, kGuestLocal{0xc0a80103, 51000};

// Everything runs on one thread with a simulated clock and a seeded generator, so each run of a
// test takes the same path. The clock, the server and the sent datagrams carry over from one run()
// to the next within a test.
class MeetingTest : public testing::Test
{
  protected:
    MeetingTest()
        : server_({}, [this](std::span<std::uint8_t> b) {
              for (auto &x : b)
                  x = std::uint8_t(random_());
          })
    {
    }
    // Runs both ends and the server for `ms`, 10 ms a step; what went to anyone
    // but the server is kept in `sent_`.
    void run(std::vector<std::pair<Meeting *, Endpoint>> peers, std::uint64_t ms)
    {
        // Only the peers listed are stepped or hear the server: a meeting left out stands still,
        // and replies to its endpoint are dropped. A reply arrives within the step that caused it,
        // as there is no delay here.
        for (std::uint64_t end = now_ + ms; now_ < end; now_ += 10)
            for (auto &[meeting, publicAt] : peers)
                for (const Meeting::Datagram &d : meeting->Step(now_)) {
                    // Datagrams between peers are recorded but never delivered, so the tests judge
                    // punching by what was sent. The sender is noted by its public endpoint.
                    if (!(d.to == kServer)) {
                        sent_.push_back({publicAt, d.to});
                        continue;
                    }
                    if (!serverUp_)
                        continue;
                    for (const meet::Outgoing &o :
                         server_.Receive(publicAt, d.bytes, {now_, 1'800'000'000}))
                        for (auto &[other, otherAt] : peers)
                            if (o.to == otherAt)
                                other->Receive(kServer, o.bytes, now_);
                }
    }
    int punchesTo(const Endpoint &from, const Endpoint &to) const
    {
        return int(std::count(sent_.begin(), sent_.end(), std::pair{from, to}));
    }

    // Declared before server_, whose callback draws from it, so it is ready as soon as the server
    // exists.
    std::mt19937 random_{3};
    meet::MeetServer server_;
    bool serverUp_ = true;
    std::uint64_t now_ = 100'000;
    std::vector<std::pair<Endpoint, Endpoint>> sent_;
};

TEST_F(MeetingTest, TheGuestCallsTheHostsPublicAddressAndBothPunchEachOther)
{
    Meeting host = Meeting::Host(kServer, kHostLocal);
    run({{&host, kHostPublic}}, 200);
    ASSERT_TRUE(host.Code());
    Meeting guest = Meeting::Guest(kServer, *host.Code(), kGuestLocal);
    run({{&host, kHostPublic}, {&guest, kGuestPublic}}, 1000);
    ASSERT_TRUE(guest.CallAt());
    EXPECT_EQ(*guest.CallAt(), kHostPublic);
    ASSERT_TRUE(host.Peer());
    EXPECT_EQ(host.Peer()->peerPublic, kGuestPublic);
    // Ten a second at both of the other's addresses, from the first moment.
    EXPECT_GE(punchesTo(kHostPublic, kGuestPublic), 9);
    // The guest's local address is punched as well, although the two are in different homes here.
    EXPECT_GE(punchesTo(kHostPublic, kGuestLocal), 9);
    EXPECT_GE(punchesTo(kGuestPublic, kHostPublic), 9);
    EXPECT_EQ(PunchDatagram().size(), 4u);
    EXPECT_FALSE(meet::Decode(PunchDatagram())) << "a punch asks nothing of anyone";
    EXPECT_TRUE(meet::LooksLikeMeet(PunchDatagram())) << "and is taken aside from ENet";

    const std::size_t before = sent_.size();
    // The first second of punching has already passed, so a further kPunchForMs reaches beyond the
    // end of the window. The 2000 ms after it must then add nothing to sent_.
    run({{&host, kHostPublic}, {&guest, kGuestPublic}}, Meeting::kPunchForMs);
    const std::size_t during = sent_.size() - before;
    run({{&host, kHostPublic}, {&guest, kGuestPublic}}, 2000);
    EXPECT_EQ(sent_.size(), before + during) << "punching stops by itself";
    EXPECT_EQ(host.Failed(), Meeting::Failure::None);
}

TEST_F(MeetingTest, AWatcherByCodeCallsTheHostWhichPunchesItAndKeepsItsGuest)
{
    constexpr Endpoint kWatcherPublic{0x0d000004, 42000}, kWatcherLocal{0xc0a80204, 52000};
    Meeting host = Meeting::Host(kServer, kHostLocal);
    run({{&host, kHostPublic}}, 200);
    ASSERT_TRUE(host.Code());
    Meeting guest = Meeting::Guest(kServer, *host.Code(), kGuestLocal);
    run({{&host, kHostPublic}, {&guest, kGuestPublic}}, 500);
    Meeting watcher = Meeting::Guest(kServer, *host.Code(), kWatcherLocal, true);
    // The guest is left out of this run, so what the host still knows of it comes from the run
    // before.
    run({{&host, kHostPublic}, {&watcher, kWatcherPublic}}, 1000);
    ASSERT_TRUE(watcher.CallAt());
    EXPECT_EQ(*watcher.CallAt(), kHostPublic);
    ASSERT_TRUE(host.Peer() && host.Watcher());
    EXPECT_EQ(host.Peer()->peerPublic, kGuestPublic) << "the guest is still the one it plays";
    EXPECT_EQ(host.Watcher()->peerPublic, kWatcherPublic);
    EXPECT_GE(punchesTo(kHostPublic, kWatcherPublic), 9);
    EXPECT_GE(punchesTo(kHostPublic, kWatcherLocal), 9);
    EXPECT_GE(punchesTo(kWatcherPublic, kHostPublic), 9);

    // The match's places are taken: a watcher past them is told why.
    std::vector<Meeting> more;
    // One watcher already has a place, so adding watchersPerCode more makes exactly one too many:
    // with a limit of 4 there would be 5, and the fifth is refused.
    for (std::uint32_t i = 1; i <= meet::ServerConfig().watchersPerCode; ++i)
        more.push_back(Meeting::Guest(kServer, *host.Code(), kWatcherLocal, true));
    // The vector is full before any pointer into it is taken, so no meeting moves. Each watcher
    // gets a public address of its own, which is how run() finds the one a reply is for.
    for (std::size_t i = 0; i < more.size(); ++i)
        run({{&host, kHostPublic},
             {&more[i], Endpoint{std::uint32_t(kWatcherPublic.address + 1 + i), 42000}}},
            500);
    // The last but one takes the last free place, which shows that the limit itself is still
    // allowed.
    EXPECT_TRUE(more[more.size() - 2].CallAt());
    EXPECT_EQ(more.back().Failed(), Meeting::Failure::WatchersFull);
    EXPECT_FALSE(more.back().CallAt());
}

TEST_F(MeetingTest, PeersOfOneHomeCallEachOtherAtTheirLocalAddresses)
{
    Meeting host = Meeting::Host(kServer, kHostLocal);
    run({{&host, kHostPublic}}, 200);
    // The same public address with another port is what two machines behind one router look like
    // from outside.
    const Endpoint sameHome{kHostPublic.address, 50000};
    Meeting guest = Meeting::Guest(kServer, *host.Code(), kGuestLocal);
    run({{&host, kHostPublic}, {&guest, sameHome}}, 500);
    ASSERT_TRUE(guest.CallAt());
    EXPECT_EQ(*guest.CallAt(), kHostLocal);
}

TEST_F(MeetingTest, ARelayEitherPeerTookReachesTheOtherAsItsOtherAddress)
{
    constexpr Endpoint kRelayed{0x0c000002, 50000};
    // Both passes share the server, the clock and sent_; only the meetings are new.
    for (const bool hostRelays : {true, false}) {
        SCOPED_TRACE(hostRelays ? "the host relays" : "the guest relays");
        Meeting host = Meeting::Host(kServer, kHostLocal);
        run({{&host, kHostPublic}}, 200);
        ASSERT_TRUE(host.Code());
        const meet::Code code = *host.Code();
        Meeting guest = Meeting::Guest(kServer, code, kGuestLocal);
        run({{&host, kHostPublic}, {&guest, kGuestPublic}}, 500);
        ASSERT_TRUE(guest.CallAt() && host.Peer());
        (hostRelays ? host : guest).AnnounceOther(kRelayed);
        run({{&host, kHostPublic}, {&guest, kGuestPublic}}, 500);
        if (hostRelays) {
            EXPECT_EQ(host.Code(), code) << "registering again keeps the code";
            EXPECT_EQ(guest.Peer()->peerLocal, kHostLocal) << "a guest hears it when it asks";
            // The host's new address waits at the server until the guest asks again. That updates
            // peerLocal but leaves CallAt where it was.
            guest.LookAgain();
            run({{&host, kHostPublic}, {&guest, kGuestPublic}}, 500);
            EXPECT_EQ(guest.Peer()->peerLocal, kRelayed);
            EXPECT_EQ(*guest.CallAt(), kHostPublic)
                << "the first call stands until the pump recalls";
        } else {
            // The other way round needs no asking: the host hears of the guest's relay by itself
            // and starts punching it.
            EXPECT_EQ(host.Peer()->peerLocal, kRelayed);
            EXPECT_GE(punchesTo(kHostPublic, kRelayed), 1) << "the host opens its way to the relay";
        }
    }
}

TEST_F(MeetingTest, AHostKeepsItsCodeAcrossRefreshesAndNewCookiesAndTakesItBackAtTheEnd)
{
    Meeting host = Meeting::Host(kServer, kHostLocal);
    run({{&host, kHostPublic}}, 200);
    ASSERT_TRUE(host.Code());
    const meet::Code code = *host.Code();
    // 300 seconds span five cookie lifetimes and more than three code lifetimes, so the code
    // survives only if the host keeps renewing it.
    run({{&host, kHostPublic}}, 5 * 60'000); // cookies last a minute, codes 90 seconds
    EXPECT_EQ(host.Code(), code);
    // The sweep comes before the count so that a lapsed registration would not be counted.
    server_.Sweep({now_, 0});
    EXPECT_EQ(server_.Hosts(), 1u);
    // Leave() only hands over the datagram, and run() carries just what Step returns, so the test
    // passes it to the server itself.
    const auto leave = host.Leave();
    ASSERT_TRUE(leave);
    server_.Receive(kHostPublic, leave->bytes, {now_, 0});
    EXPECT_EQ(server_.Hosts(), 0u);
}

TEST_F(MeetingTest, ASilentServerOrARefusalEndsTheMeetingWithItsReason)
{
    serverUp_ = false;
    Meeting host = Meeting::Host(kServer, kHostLocal);
    // Steps fall at 0, 10, 20 ms and so on. With kGiveUpMs a multiple of 10, the last one here is
    // 20 ms short of it, and the two steps of the next run fall 10 ms short and exactly on it.
    run({{&host, kHostPublic}}, Meeting::kGiveUpMs - 10);
    EXPECT_EQ(host.Failed(), Meeting::Failure::None);
    run({{&host, kHostPublic}}, 20);
    EXPECT_EQ(host.Failed(), Meeting::Failure::NoAnswer);
    EXPECT_EQ(punchesTo(kHostPublic, kServer), 0);
    run({{&host, kHostPublic}}, 5000);
    // While the server is down run() drops what is meant for it without a record, so silence has
    // to be checked on Step directly.
    EXPECT_TRUE(host.Step(now_).empty()) << "nothing more once it gave up";

    serverUp_ = true;
    // No host registered this code, so the server answers with a refusal, and the guest fails long
    // before the silence limit.
    Meeting guest =
        Meeting::Guest(kServer, meet::Code{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, kGuestLocal);
    run({{&guest, kGuestPublic}}, 500);
    EXPECT_EQ(guest.Failed(), Meeting::Failure::NotFound);
    EXPECT_FALSE(guest.CallAt());
}

TEST_F(MeetingTest, OnlyTheServersOwnAddressIsHeardAndItsWordIsChecked)
{
    Meeting host = Meeting::Host(kServer, kHostLocal);
    run({{&host, kHostPublic}}, 200);
    const meet::Code code = *host.Code();
    Meeting guest = Meeting::Guest(kServer, code, kGuestLocal);
    const meet::Endpoint evil{0x66000001, 666};
    // The code and the role are right, so the sender's endpoint is the only ground for refusing
    // it. The second try has the server's address but port 1: both parts must match.
    const auto forged = meet::Encode(
        meet::Matched{code, meet::Role::Host, kGuestPublic, evil, evil, {}, "", "", 0});
    guest.Receive(evil, forged, now_);
    guest.Receive(Endpoint{kServer.address, 1}, forged, now_);
    EXPECT_FALSE(guest.CallAt()) << "not from the server";

    meet::Code other = code;
    // Changes one letter to another that is surely different: A becomes B, anything else becomes
    // A.
    other[0] = other[0] == 'A' ? 'B' : 'A';
    guest.Receive(
        kServer,
        meet::Encode(meet::Matched{other, meet::Role::Host, {}, evil, evil, {}, "", "", 0}), now_);
    guest.Receive(
        kServer,
        meet::Encode(meet::Matched{code, meet::Role::Guest, {}, evil, evil, {}, "", "", 0}), now_);
    EXPECT_FALSE(guest.CallAt()) << "another code, or a guest named as the host";
    // Here the sender and the code are both right, and only the role is wrong for a host to hear.
    host.Receive(kServer,
                 meet::Encode(meet::Matched{code, meet::Role::Host, {}, evil, evil, {}, "", "", 0}),
                 now_);
    EXPECT_FALSE(host.Peer()) << "a host is never told of another host";
    host.Receive(kServer, meet::Encode(meet::Registered{other, 90, kHostPublic}), now_);
    EXPECT_EQ(host.Code(), code) << "a registered code is not swapped";
}

} // namespace
} // namespace net
