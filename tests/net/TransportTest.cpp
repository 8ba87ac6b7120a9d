// The ENet transport on 127.0.0.1, through the lossy relay: a match between two
// sessions of the toy game, fuzzed from every side; refusals, goodbyes and
// silence. Every loop here has a bound of its own.
#include "LinkSim.h"
#include "RelayThread.h"
#include "net/EnetLink.h"
#include "net/RejoinKey.h"
#include "relay/UdpRelay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace net;
using Clock = std::chrono::steady_clock;

namespace
{

std::uint64_t nowMs()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

struct NetPeer {
    ToyGame game;
    RollbackSession session;
    std::unique_ptr<EnetLink> link;
    Script keys;
    bool met = false;

    NetPeer(Side side, std::unique_ptr<EnetLink> l, Script k, SessionOptions o = {})
        : session(game, (o.side = side, o)), link(std::move(l)), keys(std::move(k))
    {
    }
    void Tick()
    {
        link->Service(0);
        const std::uint64_t now = nowMs();
        for (const auto &d : link->TakeReceived())
            session.Receive(d, now);
        // Once the match has begun the session runs on whatever the link does, as
        // the pump's does: its own silence rule ends a match whose link ENet gave up.
        met = met || link->GetState() == EnetLink::State::Connected;
        if (met && !session.Ended())
            session.Step(keys(session.NextFrame()), std::nullopt, now);
        for (const auto &o : session.TakeOutgoing())
            link->Send(o);
        link->Service(0);
    }
};

Script keysOf(Side side, std::uint32_t seed)
{
    return [=](std::int64_t f) { return RandomStates(side, seed, f); };
}

// Ticks every 10 ms until `done` or `seconds` have passed.
void runFor(double seconds, const std::function<bool()> &done, const std::function<void()> &tick)
{
    const auto until = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    auto next = Clock::now();
    while (Clock::now() < until && !done()) {
        tick();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

std::unique_ptr<EnetLink> host(std::string &error)
{
    return EnetLink::Host(0, "127.0.0.1", error);
}

TEST(NetAddress, ParsesAddressAndPort)
{
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        std::uint16_t port;
    };
    for (const Case &c : std::vector<Case>{{"192.168.1.5", true, "192.168.1.5", kDefaultPort},
                                           {"box.lan:4000", true, "box.lan", 4000},
                                           {"127.0.0.1:65535", true, "127.0.0.1", 65535},
                                           {"", false, "", 0},
                                           {":4000", false, "", 0},
                                           {"h:0", false, "", 0},
                                           {"h:65536", false, "", 0},
                                           {"h:12x", false, "", 0},
                                           {"h:", false, "", 0}}) {
        std::string h, error;
        std::uint16_t p = 0;
        EXPECT_EQ(ParseAddress(c.text, h, p, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(h, c.host);
            EXPECT_EQ(p, c.port);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// A match over a delaying, lossy, duplicating, reordering relay while garbage
// comes at the host from a stranger's socket, from a third caller and from the
// guest's own connection: the host refuses the caller, drops and counts the
// garbage, and both peers confirm exactly the inputs their scripts gave.
TEST(NetTransport, FuzzedHostPlaysTheSameMatch)
{
    std::string error;
    auto hostLink = host(error);
    ASSERT_TRUE(hostLink) << error;
    RelayThread relay(hostLink->Port(), {30, 20, 0.05, 0.05, 0.05, 77});
    ASSERT_TRUE(relay.Valid());
    auto guestLink = EnetLink::Join("127.0.0.1", relay.Port(), error);
    ASSERT_TRUE(guestLink) << error;
    NetPeer red(Red, std::move(hostLink), keysOf(Red, 21));
    NetPeer blue(Blue, std::move(guestLink), keysOf(Blue, 22));

    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(red.link->Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::unique_ptr<EnetLink> third;
    std::mt19937 rng(5);
    auto garbage = [&rng](std::size_t most) {
        std::vector<std::uint8_t> b(1 + rng() % most);
        for (auto &x : b)
            x = std::uint8_t(rng());
        return b;
    };
    int ticks = 0;
    const std::int64_t target = 400;
    runFor(
        25,
        [&] {
            return std::min(red.session.ConfirmedFrames(), blue.session.ConfirmedFrames()) >=
                   target;
        },
        [&] {
            ++ticks;
            red.Tick();
            blue.Tick();
            // A stranger's datagrams, some shaped like an ENet header.
            auto b = garbage(64);
            sendto(stranger, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            // Packets on the guest's connection that are not ours to believe.
            if (blue.link->GetState() == EnetLink::State::Connected) {
                std::vector<std::uint8_t> bad;
                do
                    bad = garbage(40);
                while (Decode(bad, Blue));
                blue.link->Send({bad, ticks % 2 == 0});
            }
            // Once the match runs, a third machine calls the host.
            if (!third && red.session.NextFrame() > 50)
                third = EnetLink::Join("127.0.0.1", red.link->Port(), error);
            if (third) {
                third->Service(0);
                third->Send({garbage(40), true});
            }
        });
    close(stranger);
    ASSERT_FALSE(red.session.Ended()) << red.session.End().message;
    ASSERT_FALSE(blue.session.Ended()) << blue.session.End().message;
    ASSERT_GE(red.session.ConfirmedFrames(), target);
    ASSERT_GE(blue.session.ConfirmedFrames(), target);
    for (std::int64_t f = 0; f < target; ++f) {
        const FrameInput expected{RandomStates(Red, 21, f) | RandomStates(Blue, 22, f), {}};
        ASSERT_EQ(red.game.confirmed[std::size_t(f)].input, expected) << "frame " << f;
        ASSERT_EQ(blue.game.confirmed[std::size_t(f)], red.game.confirmed[std::size_t(f)]);
    }
    EXPECT_GT(red.session.Stats().dropped, 50);
    EXPECT_GT(red.session.Stats().rollbacks, 0);
    EXPECT_EQ(red.link->Refused(), 1);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->GetState(), EnetLink::State::Closed);
    EXPECT_EQ(third->ClosedBecause(), "the host is already playing a match");
}

TEST(NetTransport, LeavingOrVanishingEndsBothInTime)
{
    for (bool vanish : {false, true}) {
        std::string error;
        auto hostLink = host(error);
        ASSERT_TRUE(hostLink) << error;
        RelayThread relay(hostLink->Port(), {20, 5, 0.02, 0, 0, 3});
        auto guestLink = EnetLink::Join("127.0.0.1", relay.Port(), error);
        ASSERT_TRUE(guestLink) << error;
        SessionOptions o;
        o.timeoutMs = 1000;
        NetPeer red(Red, std::move(hostLink), keysOf(Red, 1), o);
        NetPeer blue(Blue, std::move(guestLink), keysOf(Blue, 2), o);
        runFor(
            10, [&] { return red.session.ConfirmedFrames() >= 100; },
            [&] {
                red.Tick();
                blue.Tick();
            });
        ASSERT_GE(red.session.ConfirmedFrames(), 100);
        // A short timeout once the match runs: a busy machine may take longer than
        // this to complete the call itself.
        red.link->SetTimeout(500, 1500);
        if (vanish) {
            blue.link->Abandon();
        } else {
            blue.session.Leave();
            for (const auto &o : blue.session.TakeOutgoing())
                blue.link->Send(o);
            blue.link->Disconnect(300);
        }
        // The goodbye ends it as soon as it is read, the silence by the session's
        // own second; a stalled machine may let ENet give up on the link first.
        runFor(
            30, [&] { return red.session.Ended(); }, [&] { red.Tick(); });
        ASSERT_TRUE(red.session.Ended()) << "vanish " << vanish;
        EXPECT_EQ(red.session.End().reason, vanish ? EndReason::Lost : EndReason::PeerLeft)
            << red.session.End().message;
        // The host's link closes too, by the goodbye or by ENet's own timeout.
        runFor(
            5, [&] { return red.link->GetState() == EnetLink::State::Closed; },
            [&] { red.link->Service(0); });
        EXPECT_EQ(red.link->GetState(), EnetLink::State::Closed);
    }
}

// The guest falls silent mid-match. Callers from its own address that do not
// know the secret its host gave it (none, or a wrong one) are turned away and
// the host's match and its wait for the guest go on untouched; the guest comes
// back and plays on; once it is gone for good, a caller with its secret takes
// its place.
TEST(NetTransport, OnlyTheGuestsSecretTakesASilentGuestsPlace)
{
    std::string error;
    auto hostLink = host(error);
    ASSERT_TRUE(hostLink) << error;
    const std::uint16_t port = hostLink->Port();
    auto guestLink = EnetLink::Join("127.0.0.1", port, error);
    ASSERT_TRUE(guestLink) << error;
    NetPeer red(Red, std::move(hostLink), keysOf(Red, 31));
    NetPeer blue(Blue, std::move(guestLink), keysOf(Blue, 32));
    const auto both = [&] {
        red.Tick();
        blue.Tick();
    };
    runFor(
        30, [&] { return red.session.ConfirmedFrames() >= 100; }, both);
    ASSERT_GE(red.session.ConfirmedFrames(), 100);
    ASSERT_TRUE(blue.link->GivenSecret());
    const RejoinSecret secret = *blue.link->GivenSecret();

    // The guest says nothing for a while; the host waits for it.
    runFor(
        10, [&] { return red.session.SilenceMs(nowMs()) > 400; }, [&] { red.Tick(); });
    RejoinSecret wrong = secret;
    wrong[kSecretBytes - 1] ^= 1;
    for (const std::optional<RejoinSecret> &shown : {std::optional<RejoinSecret>(), {wrong}}) {
        const std::int64_t confirmed = red.session.ConfirmedFrames();
        const std::uint64_t silentBefore = red.session.SilenceMs(nowMs());
        auto stranger = EnetLink::Join("127.0.0.1", port, error, shown);
        ASSERT_TRUE(stranger) << error;
        runFor(
            15, [&] { return stranger->GetState() == EnetLink::State::Closed; },
            [&] {
                red.Tick();
                stranger->Service(0);
            });
        EXPECT_EQ(stranger->ClosedBecause(), "the host is already playing a match")
            << (shown ? "a wrong secret" : "no secret");
        EXPECT_FALSE(stranger->GivenSecret());
        EXPECT_EQ(red.link->GuestReturns(), 0);
        EXPECT_FALSE(red.session.Ended()) << red.session.End().message;
        EXPECT_EQ(red.session.ConfirmedFrames(), confirmed);
        EXPECT_GT(red.session.SilenceMs(nowMs()), silentBefore);
    }
    EXPECT_EQ(red.link->Refused(), 2);

    // The guest was only quiet: the match plays on with it.
    const std::int64_t resumedAt = red.session.ConfirmedFrames();
    runFor(
        30, [&] { return red.session.ConfirmedFrames() >= resumedAt + 100; }, both);
    ASSERT_GE(red.session.ConfirmedFrames(), resumedAt + 100);
    for (std::int64_t f = 0; f < resumedAt + 100; ++f)
        ASSERT_EQ(red.game.confirmed[std::size_t(f)].input,
                  (FrameInput{RandomStates(Red, 31, f) | RandomStates(Blue, 32, f), {}}))
            << "frame " << f;

    // Its program is gone; a new one with the secret, calling at once, comes in
    // its place as soon as the old one has been quiet a moment.
    blue.link->Abandon();
    auto back = EnetLink::Join("127.0.0.1", port, error, secret);
    ASSERT_TRUE(back) << error;
    runFor(
        15, [&] { return red.link->GuestReturns() == 1 && back->GivenSecret(); },
        [&] {
            red.Tick();
            back->Service(0);
        });
    EXPECT_EQ(red.link->GuestReturns(), 1);
    EXPECT_EQ(back->GetState(), EnetLink::State::Connected);
    EXPECT_EQ(back->GivenSecret(), secret);
    EXPECT_EQ(red.link->Refused(), 2);
}

// Callers that send a connection request and never finish it, a steady stream
// of them before and while the real guest calls: the host lets each go after a
// moment, and the guest gets in.
TEST(NetTransport, HalfOpenCallersNeverShutTheDoor)
{
    std::string error;
    auto hostLink = host(error);
    ASSERT_TRUE(hostLink) << error;
    std::vector<std::unique_ptr<EnetLink>> halfOpen;
    auto callAndFallSilent = [&] {
        auto caller = EnetLink::Join("127.0.0.1", hostLink->Port(), error);
        ASSERT_TRUE(caller) << error;
        caller->Service(0); // the request goes out; nothing more ever comes from it
        halfOpen.push_back(std::move(caller));
    };
    for (int i = 0; i < 40; ++i)
        callAndFallSilent();
    auto guest = EnetLink::Join("127.0.0.1", hostLink->Port(), error);
    ASSERT_TRUE(guest) << error;
    int ticks = 0;
    runFor(
        8,
        [&] {
            return guest->GetState() != EnetLink::State::Connecting &&
                   hostLink->GetState() == EnetLink::State::Connected;
        },
        [&] {
            hostLink->Service(0);
            guest->Service(0);
            if (++ticks % 40 == 0 && halfOpen.size() < 100) {
                callAndFallSilent();
                callAndFallSilent();
            }
        });
    EXPECT_EQ(guest->GetState(), EnetLink::State::Connected) << guest->ClosedBecause();
    EXPECT_EQ(hostLink->GetState(), EnetLink::State::Connected);
}

// Between a guest and the host on 127.0.0.1: the guest's call goes through, and
// then nothing more of the guest's until the host has sent its answer four
// times, as a lossy link that loses the guest's acknowledgements a few times
// does. Pumped by the test's own loop.
class AnswerLosingForwarder
{
  public:
    explicit AnswerLosingForwarder(std::uint16_t hostPort)
    {
        host_.sin_family = AF_INET;
        host_.sin_port = htons(hostPort);
        host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int *fd : {&guestSide_, &hostSide_}) {
            *fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(*fd, reinterpret_cast<sockaddr *>(&any), sizeof any);
        }
    }
    ~AnswerLosingForwarder()
    {
        close(guestSide_);
        close(hostSide_);
    }
    std::uint16_t Port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(guestSide_, reinterpret_cast<sockaddr *>(&a), &n);
        return ntohs(a.sin_port);
    }
    void Pump()
    {
        std::uint8_t b[2048];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        for (ssize_t got; (got = recvfrom(guestSide_, b, sizeof b, 0,
                                          reinterpret_cast<sockaddr *>(&from), &n)) >= 0;
             n = sizeof from) {
            guest_ = from;
            if (guestSent_++ == 0 || hostSent_ >= 4)
                sendto(hostSide_, b, std::size_t(got), 0, reinterpret_cast<sockaddr *>(&host_),
                       sizeof host_);
        }
        for (ssize_t got; (got = recv(hostSide_, b, sizeof b, 0)) >= 0;) {
            ++hostSent_;
            sendto(guestSide_, b, std::size_t(got), 0, reinterpret_cast<sockaddr *>(&guest_),
                   sizeof guest_);
        }
    }
    int HostSent() const { return hostSent_; }

  private:
    int guestSide_ = -1, hostSide_ = -1;
    sockaddr_in host_{}, guest_{};
    int guestSent_ = 0, hostSent_ = 0;
};

// A guest that took the host's first answer while the host heard nothing back
// for seconds (its acknowledgements lost) still gets in once one comes through:
// the host, with room to spare, does not forget a caller in its greeting that
// soon, and the two then speak.
TEST(NetTransport, AGuestWhoseGreetingTookSecondsGetsIn)
{
    std::string error;
    auto hostLink = host(error);
    ASSERT_TRUE(hostLink) << error;
    AnswerLosingForwarder link(hostLink->Port());
    auto guest = EnetLink::Join("127.0.0.1", link.Port(), error);
    ASSERT_TRUE(guest) << error;
    runFor(
        20,
        [&] { return hostLink->GetState() == EnetLink::State::Connected && guest->GivenSecret(); },
        [&] {
            guest->Service(0);
            link.Pump();
            hostLink->Service(0);
            link.Pump();
        });
    EXPECT_GE(link.HostSent(), 4);
    EXPECT_EQ(hostLink->GetState(), EnetLink::State::Connected);
    EXPECT_TRUE(guest->GivenSecret()) << "the guest never heard the host after its greeting";
}

// A host that looks at its callers more than once a millisecond (as a busy
// pump does) still lets a caller finish its greeting: one call after another,
// each gets in.
TEST(NetTransport, CallersGreetingAHostThatServicesOftenGetIn)
{
    std::string error;
    auto hostLink = host(error);
    ASSERT_TRUE(hostLink) << error;
    std::vector<std::unique_ptr<EnetLink>> watchers;
    for (std::size_t i = 1; i <= 6; ++i) {
        auto watcher = EnetLink::Watch("127.0.0.1", hostLink->Port(), error);
        ASSERT_TRUE(watcher) << error;
        runFor(
            4, [&] { return hostLink->Watchers().size() == i; },
            [&] {
                watcher->Service(0);
                for (int n = 0; n < 50; ++n)
                    hostLink->Service(0);
            });
        ASSERT_EQ(hostLink->Watchers().size(), i)
            << "caller " << i << " was let go in its greeting";
        watchers.push_back(std::move(watcher));
    }
}

TEST(NetTransport, NobodyAnsweringEndsTheCall)
{
    std::string error;
    // A port that was free a moment ago and has nobody on it now.
    std::uint16_t port;
    {
        auto probe = host(error);
        ASSERT_TRUE(probe) << error;
        port = probe->Port();
    }
    auto link = EnetLink::Join("127.0.0.1", port, error);
    ASSERT_TRUE(link) << error;
    link->SetTimeout(300, 1000);
    runFor(
        8, [&] { return link->GetState() == EnetLink::State::Closed; }, [&] { link->Service(0); });
    EXPECT_EQ(link->GetState(), EnetLink::State::Closed);
    EXPECT_EQ(link->ClosedBecause(), "no answer from the host");
}

} // namespace
