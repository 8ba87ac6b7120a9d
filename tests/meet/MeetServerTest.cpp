/*
 * Runs a MeetServer without sockets or a real clock: a test encodes a message, hands it to Receive
 * with a sender and a time, and decodes the datagrams that come back. Time moves only when a test
 * changes ms_, so limits and lifetimes can be checked to the second. Requests other than a probe
 * carry a cookie bound to their sender, which the helpers take straight from the server instead of
 * going through a challenge. A test that needs its own limits calls make() before it registers a
 * host, because make() replaces the server and its tables with it.
 */
#include "meet/MeetServer.h"

#include <gtest/gtest.h>

#include <random>

namespace meet
{
namespace
{

// The public addresses differ from one another, so the limits counted by address do not mix
// between host and guest. Some tests also use kGuestLocal as the sender address of one more asker.
constexpr Endpoint kHost{0x0a000002, 27960}, kHostLocal{0xc0a80002, 27960};
constexpr Endpoint kGuest{0x0b000003, 50123}, kGuestLocal{0xc0a80103, 50123};
constexpr Endpoint kRelay{0x0c000001, 3478};
constexpr std::int64_t kUnixS = 1'800'000'000;

class MeetServerTest : public testing::Test
{
  protected:
    void SetUp() override { make({}); }
    // Fills in the relay unless told not to, then keeps the finished configuration in config_.
    // Expectations should read limits and the secret from there, since the caller's own copy lacks
    // the relay settings.
    void make(ServerConfig config, bool withRelay = true)
    {
        if (withRelay) {
            config.relay = kRelay;
            config.relaySecret = "not a secret of any real server";
        }
        config_ = config;
        server_ = std::make_unique<MeetServer>(config, [this](std::span<std::uint8_t> bytes) {
            for (auto &b : bytes)
                b = std::uint8_t(random_());
        });
    }
    // Both clocks come from ms_: at the starting 1,000,000 ms the Unix time is kUnixS + 1000, and
    // it steps once per 1000 ms.
    Now now() const { return {ms_, kUnixS + std::int64_t(ms_ / 1000)}; }
    std::vector<Outgoing> send(const Endpoint &from, const Message &m)
    {
        return server_->Receive(from, Encode(m), now());
    }
    // Made for the current ms_, so a cookie kept in a variable ages as the test moves the clock,
    // while the helpers below ask for a fresh one on each call.
    Cookie cookie(const Endpoint &from) { return server_->CookieFor(from, ms_); }
    // Expects a single datagram, addressed to the given endpoint. On failure it still returns a
    // message, a Probe, so that the caller's check of the kind fails too instead of reading an
    // empty result.
    static Message only(const std::vector<Outgoing> &out, const Endpoint &to)
    {
        EXPECT_EQ(out.size(), 1u);
        if (out.empty())
            return Probe{};
        EXPECT_EQ(out[0].to, to);
        auto m = Decode(out[0].bytes);
        EXPECT_TRUE(m);
        return m ? *m : Message(Probe{});
    }
    Code registerHost(const Endpoint &from, const Endpoint &local = kHostLocal)
    {
        const Message m = only(send(from, Register{cookie(from), local}), from);
        EXPECT_TRUE(std::holds_alternative<Registered>(m));
        return std::holds_alternative<Registered>(m) ? std::get<Registered>(m).code : Code{};
    }
    std::vector<Outgoing> lookup(const Endpoint &from, const Code &code, bool watch = false)
    {
        return send(from, Lookup{cookie(from), code, kGuestLocal, watch});
    }
    // The fallback Reason{} has the value 0, which Decode refuses, so it cannot be taken for a
    // reason the server sent.
    Reason refusal(const std::vector<Outgoing> &out, const Endpoint &to)
    {
        const Message m = only(out, to);
        EXPECT_TRUE(std::holds_alternative<Refused>(m));
        return std::holds_alternative<Refused>(m) ? std::get<Refused>(m).reason : Reason{};
    }

    // Declared before server_ and so destroyed after it, because the server's callback draws from
    // this generator. The fixed seed makes the codes and other random bytes repeat from run to
    // run.
    std::mt19937 random_{7};
    std::uint64_t ms_ = 1'000'000;
    ServerConfig config_;
    std::unique_ptr<MeetServer> server_;
};

TEST(RelayPasswordTest, IsTheBase64OfHmacSha1OverTheUserName)
{
    // HMAC-SHA1 of RFC 2202's style example: key "key", the quick brown fox.
    EXPECT_EQ(RelayPassword("key", "The quick brown fox jumps over the lazy dog"),
              "3nybhbi3iqa8ino29wqQcBydtNk=");
    EXPECT_NE(RelayPassword("key", "1800000000:ABCD-EFGH.1.g"),
              RelayPassword("key", "1800000000:ABCD-EFGH.1.h"));
}

TEST_F(MeetServerTest, AnUnprovenAskerGetsOneChallengeNoLargerThanItsRequestAndNothingIsKept)
{
    const Cookie wrong{};
    const Message requests[] = {Probe{}, Register{wrong, kHostLocal},
                                Lookup{wrong, Code{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, {}, 0},
                                Lookup{wrong, Code{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, {}, 1},
                                Unregister{wrong, Code{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}};
    // The answer is the same Challenge whatever was asked, and the cookie in it equals the one
    // CookieFor gives; the other tests depend on that when they skip the exchange.
    for (const Message &m : requests) {
        const std::vector<std::uint8_t> bytes = Encode(m);
        const auto out = server_->Receive(kGuest, bytes, now());
        ASSERT_EQ(out.size(), 1u) << "kind " << int(bytes[3]);
        EXPECT_LE(out[0].bytes.size(), bytes.size());
        EXPECT_EQ(Decode(out[0].bytes), Message(Challenge{cookie(kGuest)}));
    }
    // An asker that has not shown a cookie takes no room in either table, so made-up sender
    // addresses cannot fill them.
    EXPECT_EQ(server_->Hosts(), 0u);
    EXPECT_EQ(server_->Askers(), 0u);
    // What only a server sends is answered by nothing at all.
    EXPECT_TRUE(send(kGuest, Refused{Reason::Full}).empty());
    EXPECT_TRUE(send(kGuest, Challenge{cookie(kGuest)}).empty());
}

TEST_F(MeetServerTest, ACookieIsGoodForItsAddressAndPortAndForAMinuteAtMost)
{
    const Cookie issued = cookie(kHost);
    EXPECT_NE(issued, cookie(Endpoint{kHost.address, std::uint16_t(kHost.port + 1)}));
    EXPECT_NE(issued, cookie(Endpoint{kHost.address + 1, kHost.port}));
    // Sends the cookie issued at the start, not a fresh one as registerHost would, since its age
    // and its sender are what is being tested.
    auto registered = [&](const Endpoint &from) {
        const auto out = send(from, Register{issued, kHostLocal});
        return out.size() == 1 && std::holds_alternative<Registered>(*Decode(out[0].bytes));
    };
    EXPECT_FALSE(registered(Endpoint{kHost.address, std::uint16_t(kHost.port + 1)}));
    ms_ += 29'000;
    EXPECT_TRUE(registered(kHost));
    // That makes 29 + 31 = 60 seconds since the cookie was issued. The successful registration in
    // between did not prolong it.
    ms_ += 31'000;
    EXPECT_FALSE(registered(kHost)) << "two windows after it was made";
}

TEST_F(MeetServerTest, AGuestAndTheHostAreToldEachOthersAddressesAndTheirOwnRelayCredentials)
{
    const Code code = registerHost(kHost);
    for (char c : code)
        EXPECT_NE(kCodeAlphabet.find(c), std::string_view::npos);
    // The answer to the asker comes first and the one to the host second; the indexes used in this
    // and later tests depend on that order.
    const auto out = lookup(kGuest, code);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].to, kGuest);
    EXPECT_EQ(out[1].to, kHost);
    const Matched toGuest = std::get<Matched>(*Decode(out[0].bytes));
    const Matched toHost = std::get<Matched>(*Decode(out[1].bytes));
    EXPECT_EQ(toGuest.code, code);
    EXPECT_EQ(toGuest.peerRole, Role::Host);
    EXPECT_EQ(toGuest.seenAs, kGuest);
    EXPECT_EQ(toHost.seenAs, kHost);
    EXPECT_EQ(toGuest.peerPublic, kHost);
    EXPECT_EQ(toGuest.peerLocal, kHostLocal);
    EXPECT_EQ(toHost.peerRole, Role::Guest);
    EXPECT_EQ(toHost.peerPublic, kGuest);
    EXPECT_EQ(toHost.peerLocal, kGuestLocal);

    // The relay user name is the expiry in Unix seconds, the code as shown, the number of the
    // meeting and a letter for the receiver's role: g, h or w. Only the letter differs between the
    // two sides here, and that is enough to give them different passwords.
    const std::string expiry = std::to_string(now().unixS + config_.relayLifetimeS);
    EXPECT_EQ(toGuest.relayUser, expiry + ":" + ShowCode(code) + ".1.g");
    EXPECT_EQ(toHost.relayUser, expiry + ":" + ShowCode(code) + ".1.h");
    for (const Matched &m : {toGuest, toHost}) {
        EXPECT_EQ(m.relay, kRelay);
        // The password follows from the secret and the user name alone, so changing any part of
        // the name, the expiry included, calls for another password.
        EXPECT_EQ(m.relayPassword, RelayPassword(config_.relaySecret, m.relayUser));
        EXPECT_EQ(m.relayLifetimeS, config_.relayLifetimeS);
    }
    // The next meeting of the same code gets credentials of its own.
    ms_ += 1000;
    const Matched again = std::get<Matched>(*Decode(lookup(kGuest, code)[0].bytes));
    EXPECT_NE(again.relayUser, toGuest.relayUser);

    // Index 1 is the host's copy, where the peer is the one who asked; the watcher's own copy
    // would name the host as its peer.
    const Matched watcher = std::get<Matched>(*Decode(lookup(kGuestLocal, code, true)[1].bytes));
    EXPECT_EQ(watcher.peerRole, Role::Watcher);
}

// The host registers once here, so the default host lifetime has to outlast a watcher's place by
// more than a second, or the last lookups would find no code.
TEST_F(MeetServerTest, WatchersOfACodeAreAsManyAsAMatchTakesEachKeepingItsPlaceWhileItAsks)
{
    const Code code = registerHost(kHost);
    const auto watcherAt = [](std::uint32_t i) { return Endpoint{0x0d000000 + i, 40000}; };
    for (std::uint32_t i = 0; i < config_.watchersPerCode; ++i) {
        const auto out = lookup(watcherAt(i), code, true);
        ASSERT_EQ(out.size(), 2u) << i;
        const Matched toWatcher = std::get<Matched>(*Decode(out[0].bytes));
        EXPECT_EQ(toWatcher.peerRole, Role::Host);
        EXPECT_EQ(toWatcher.peerPublic, kHost);
        EXPECT_EQ(toWatcher.relayUser.back(), 'w');
        EXPECT_EQ(out[1].to, kHost);
        EXPECT_EQ(std::get<Matched>(*Decode(out[1].bytes)).peerPublic, watcherAt(i));
        ms_ += 1000; // the host's tells come back meanwhile
    }
    // Index 8 is the ninth watcher because the default watchersPerCode is 8. The 8000 ms taken off
    // below are the eight steps of the loop, so both numbers must follow a change of that default.
    const Endpoint ninth = watcherAt(8);
    EXPECT_EQ(refusal(lookup(ninth, code, true), ninth), Reason::WatchersFull);
    // A watcher asking again keeps its place; a guest is no watcher.
    EXPECT_EQ(lookup(watcherAt(0), code, true).size(), 2u);
    EXPECT_EQ(lookup(kGuest, code).size(), 2u);
    // The places of the others free themselves once they stop asking.
    ms_ = ms_ - 8000 + std::uint64_t(config_.watcherPlaceS) * 1000;
    EXPECT_EQ(refusal(lookup(ninth, code, true), ninth), Reason::WatchersFull)
        << "a moment before the first places free";
    ms_ += 1000;
    EXPECT_EQ(lookup(ninth, code, true).size(), 2u);
    EXPECT_EQ(lookup(watcherAt(0), code, true).size(), 2u) << "it kept asking";
}

TEST_F(MeetServerTest, WithoutARelaySecretNoCredentialsAreHandedOut)
{
    ServerConfig config;
    config.relay = kRelay; // an address, but no secret to make credentials with
    // Passing false keeps make() from adding the secret. The meeting itself still takes place,
    // only with an empty relay endpoint and empty credentials.
    make(config, false);
    const Code code = registerHost(kHost);
    const Matched m = std::get<Matched>(*Decode(lookup(kGuest, code)[0].bytes));
    EXPECT_EQ(m.relay, Endpoint{});
    EXPECT_TRUE(m.relayUser.empty());
    EXPECT_TRUE(m.relayPassword.empty());
}

TEST_F(MeetServerTest, AHostKeepsItsCodeWhileItRegistersAgainAndLosesItWhenItStops)
{
    const Code code = registerHost(kHost);
    EXPECT_NE(registerHost(kGuest), code) << "another address gets another code";
    // Five steps of one second less than the lifetime add up to far more than one lifetime, so the
    // code survives only because each registration starts the time anew.
    for (int i = 0; i < 5; ++i) {
        ms_ += (config_.hostLifetimeS - 1) * 1000;
        EXPECT_EQ(registerHost(kHost), code);
    }
    ms_ += (config_.hostLifetimeS - 1) * 1000;
    EXPECT_EQ(lookup(kGuestLocal, code).size(), 2u) << "a second before it runs out";
    // This completes a full lifetime since the last registration. The lookup a second earlier did
    // not renew it, and the code counts as gone even before Sweep removes the entry.
    ms_ += 1000;
    EXPECT_EQ(refusal(lookup(kGuestLocal, code), kGuestLocal), Reason::NotFound);
    server_->Sweep(now());
    EXPECT_EQ(server_->Hosts(), 0u);
    EXPECT_NE(registerHost(kHost), code) << "a new code once the old one is gone";
}

TEST_F(MeetServerTest, OnlyTheHostItselfTakesItsCodeBack)
{
    const Code code = registerHost(kHost);
    // Unregister is not answered whether it succeeds or not, so the outcome shows only in the host
    // count.
    EXPECT_TRUE(send(kGuest, Unregister{cookie(kGuest), code}).empty());
    EXPECT_EQ(server_->Hosts(), 1u);
    EXPECT_TRUE(send(kHost, Unregister{cookie(kHost), code}).empty());
    EXPECT_EQ(server_->Hosts(), 0u);
    EXPECT_EQ(refusal(lookup(kGuest, code), kGuest), Reason::NotFound);
}

TEST_F(MeetServerTest, AGuesserRunsOutOfMissesWhileAPlayerWhoMistypedWaitsSeconds)
{
    const Code code = registerHost(kHost);
    Code wrong = code;
    // Another letter of the alphabet keeps the code well formed, so it passes Decode and counts as
    // a miss in the lookup.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    for (int i = 0; i < int(config_.missBurst); ++i) {
        EXPECT_EQ(refusal(lookup(kGuest, wrong), kGuest), Reason::NotFound) << i;
        // The allowance also refills during the loop, so missBurst steps of 10 ms must earn back
        // less than one miss for the next lookup to be refused.
        ms_ += 10;
    }
    EXPECT_EQ(refusal(lookup(kGuest, wrong), kGuest), Reason::TooMany);
    EXPECT_EQ(refusal(lookup(kGuest, code), kGuest), Reason::TooMany)
        << "not even the right code is looked up";
    // The misses are counted for the address, whatever its port.
    EXPECT_EQ(refusal(lookup(Endpoint{kGuest.address, 1}, code), Endpoint{kGuest.address, 1}),
              Reason::TooMany);
    EXPECT_EQ(lookup(kGuestLocal, code).size(), 2u) << "another address is not held up";
    // The time in which one miss is earned back. The refused lookups before it did not lengthen
    // the wait.
    ms_ += std::uint64_t(1000 / config_.missesPerS);
    EXPECT_EQ(lookup(kGuest, code).size(), 2u);
}

TEST_F(MeetServerTest, TheTablesAreBoundedAndSayWhy)
{
    ServerConfig config;
    config.maxHosts = 5;
    config.hostsPerAddress = 2;
    make(config);
    // Registering again from the same address and port returns the same code and takes no second
    // place.
    EXPECT_EQ(registerHost(Endpoint{kHost.address, 1}), registerHost(Endpoint{kHost.address, 1}));
    registerHost(Endpoint{kHost.address, 2});
    EXPECT_EQ(refusal(send(Endpoint{kHost.address, 3},
                           Register{cookie(Endpoint{kHost.address, 3}), kHostLocal}),
                      Endpoint{kHost.address, 3}),
              Reason::TooMany);
    // Two hosts at the first address and one at each of three more make the five that maxHosts
    // allows, so the next newcomer gets Full rather than TooMany.
    for (std::uint32_t a = 1; a <= 3; ++a)
        registerHost(Endpoint{kHost.address + a, 1});
    const Endpoint late{kHost.address + 9, 1};
    EXPECT_EQ(refusal(send(late, Register{cookie(late), kHostLocal}), late), Reason::Full);
    EXPECT_EQ(server_->Hosts(), 5u);
}

TEST_F(MeetServerTest, OneAddressIsHeldToItsRateAndTheHostIsNotFloodedByLookups)
{
    const Code code = registerHost(kHost);
    int toGuest = 0, toHost = 0;
    // The clock stands still, so no allowance refills. Lookups past requestBurst get no answer,
    // and those past tellBurst are still answered to the guest without another datagram to the
    // host.
    for (int i = 0; i < 100; ++i)
        for (const Outgoing &o : lookup(kGuest, code))
            (o.to == kGuest ? toGuest : toHost)++;
    // The host's own register used one of its address's requests, not the guest's.
    EXPECT_EQ(toGuest, int(config_.requestBurst));
    EXPECT_EQ(toHost, int(config_.tellBurst));
    ms_ += 1000;
    EXPECT_FALSE(lookup(kGuest, code).empty()) << "the rate comes back";
}

TEST_F(MeetServerTest, ProvenAskersBeyondTheTableAreIgnoredUntilQuietOnesAreSwept)
{
    ServerConfig config;
    config.maxAskers = 4;
    make(config);
    for (std::uint32_t a = 0; a < 4; ++a)
        registerHost(Endpoint{kGuest.address + a, 1});
    const Endpoint fifth{kGuest.address + 4, 1};
    // The cookie is valid, yet the answer is silence rather than a Refused, as there is no room to
    // keep count of this sender.
    EXPECT_TRUE(send(fifth, Register{cookie(fifth), kHostLocal}).empty());
    EXPECT_EQ(server_->Askers(), 4u);
    // After 11 quiet seconds the four earlier askers give way. The test does not call Sweep, so
    // Receive itself must clear them, which leaves the fifth as the one asker.
    ms_ += 11'000;
    EXPECT_EQ(only(send(fifth, Register{cookie(fifth), kHostLocal}), fifth).index(),
              Message(Registered{}).index());
    EXPECT_EQ(server_->Askers(), 1u);
}

TEST_F(MeetServerTest, NoDatagramEverBringsMoreBytesThanItWasUnlessItsSenderIsProven)
{
    // Valid messages with bytes changed at random, and bytes at random: whatever
    // the server makes of them, a sender without a cookie gets at most its size back.
    const Code code = registerHost(kHost);
    std::mt19937 pick(11);
    std::vector<std::vector<std::uint8_t>> seeds = {
        Encode(Probe{}), Encode(Lookup{{}, code, kGuestLocal, false}),
        Encode(Register{{}, kGuestLocal}), Encode(Unregister{{}, code})};
    std::size_t answered = 0;
    for (int i = 0; i < 20'000; ++i) {
        std::vector<std::uint8_t> bytes = seeds[std::size_t(i) % seeds.size()];
        // Every fifth datagram is resized to 0 to 63 bytes, cut short or filled with zeros. With
        // four seeds taken in turn, rounds 4, 9, 14 and 19 reach each of them once.
        if (i % 5 == 4)
            bytes.resize(pick() % 64);
        for (int flips = int(pick() % 4); flips > 0 && !bytes.empty(); --flips)
            bytes[pick() % bytes.size()] = std::uint8_t(pick());
        const Endpoint from{0x30000000u + std::uint32_t(pick() % 5000), std::uint16_t(pick())};
        std::size_t back = 0;
        for (const Outgoing &o : server_->Receive(from, bytes, now())) {
            // A datagram to the host would show that an unproven sender had got a lookup through.
            EXPECT_EQ(o.to, from);
            back += o.bytes.size();
        }
        EXPECT_LE(back, bytes.size());
        answered += back > 0;
        ms_ += 1;
    }
    // Without this, a server that answered nothing would pass the size check above.
    EXPECT_GT(answered, 1000u) << "the probes at least are answered";
    EXPECT_EQ(server_->Askers(), 1u) << "only the host was ever proven";
    EXPECT_EQ(server_->Hosts(), 1u);
}

TEST_F(MeetServerTest, ChallengesAreFewASecondInAll)
{
    ServerConfig config;
    config.challengesPerS = 50;
    make(config);
    int challenges = 0;
    // Each probe comes from another address at the same instant, so the limit reached is the one
    // shared by all senders.
    for (std::uint32_t i = 0; i < 500; ++i)
        challenges += int(send(Endpoint{0x30000000u + i, 9}, Probe{}).size());
    EXPECT_EQ(challenges, 50);
    // At 50 a second, 100 ms earn back five challenges, enough for the single probe that follows.
    ms_ += 100;
    EXPECT_EQ(send(kGuest, Probe{}).size(), 1u);
}

} // namespace
} // namespace meet
