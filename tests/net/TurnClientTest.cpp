// The relay client against a relay played by the test: the STUN wire, the
// long-term credentials, and what the client does with answers it did not ask for.
#include "net/TurnClient.h"

#include <gtest/gtest.h>

#include <random>

namespace net
{
namespace
{

using meet::Endpoint;
// Addresses are plain integers with the first octet in the highest byte, so they are written here
// without any byte swapping.
constexpr Endpoint kRelayServer{0xc6336401, 3478}, kHost{0xc6336402, 27960};
// It has the server's address and differs in the port alone, so taking one for the other shows up
// in a comparison.
constexpr Endpoint kRelayed{0xc6336401, 49200};

TEST(StunTest, AddressesAreXoredWithTheMagicCookie)
{
    // 192.0.2.1:32853, as the published test vectors write it.
    const std::vector<std::uint8_t> vector{0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43};
    // The port is xored with the cookie's upper half, 32853 = 0x8055 and 0x8055 ^ 0x2112 = 0xa147;
    // the address is xored with all of it, 0xc0000201 ^ 0x2112a442 = 0xe112a643. Xor undoes
    // itself, so reading applies the same step again.
    EXPECT_EQ(stun::XorAddress({0xc0000201, 32853}), vector);
    EXPECT_EQ(stun::ReadXorAddress(vector), (Endpoint{0xc0000201, 32853}));
    std::vector<std::uint8_t> ipv6 = vector;
    // The second byte is the address family, 1 for IPv4 and 2 for IPv6; the reader must refuse the
    // latter by this byte alone.
    ipv6[1] = 0x02;
    EXPECT_FALSE(stun::ReadXorAddress(ipv6));
    EXPECT_FALSE(stun::ReadXorAddress({0x00, 0x01, 0xa1}));
}

TEST(StunTest, TheLongTermKeyIsTheMd5OfUserRealmAndPassword)
{
    // The three parts are joined by colons before hashing. This user name has a colon of its own,
    // which is hashed as it stands.
    const std::string key = stun::LongTermKey("1800000000:ABCD-EFGH.1.g", "krugoboy", "pw");
    std::string hex;
    // The key is 16 raw bytes, not text. Reading them as unsigned keeps the index within 0 to 15,
    // where a negative char would index before the table.
    for (unsigned char c : key)
        hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    EXPECT_EQ(hex, "d651421ecaa83d5a9a0bb052310e1467");
}

TEST(StunTest, IntegrityCoversEveryByteBeforeItAndOnlyTheRightKeyMakesIt)
{
    stun::Message m;
    m.type = stun::Allocate | stun::Request;
    m.id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Values of 3 and 5 bytes both need padding to a multiple of four, so the loop below bends
    // padding bytes as well.
    m.attributes = {{stun::Username, {'u', 's', 'e'}}, {stun::Nonce, {'n', 'o', 'n', 'c', 'e'}}};
    const std::string key = "0123456789abcdef";
    const std::vector<std::uint8_t> bytes = stun::Encode(m, &key);
    ASSERT_EQ(bytes.size() % 4, 0u);
    const auto decoded = stun::Decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, m.type);
    EXPECT_EQ(decoded->id, m.id);
    EXPECT_EQ(*decoded->Find(stun::Username), m.attributes[0].second);
    EXPECT_TRUE(stun::IntegrityHolds(bytes, key));
    EXPECT_FALSE(stun::IntegrityHolds(bytes, "another key"));
    // The length (bytes 2 and 3) is checked by Decode: the integrity counts it as
    // if the message ended with itself.
    for (std::size_t at = 0; at + 24 < bytes.size(); ++at) {
        if (at == 2 || at == 3)
            continue;
        // A fresh copy each round leaves exactly one bit wrong. The loop stops 24 bytes before the
        // end, where the integrity attribute itself lies: 4 bytes of header and a 20-byte
        // HMAC-SHA1.
        std::vector<std::uint8_t> bent = bytes;
        bent[at] ^= 0x01;
        EXPECT_FALSE(stun::IntegrityHolds(bent, key)) << "byte " << at;
    }
    EXPECT_FALSE(stun::IntegrityHolds(stun::Encode(m), key)) << "no integrity at all";

    // What is not one STUN message is refused.
    std::vector<std::uint8_t> cases[5] = {bytes, bytes, bytes, bytes, bytes};
    cases[0][4] ^= 1;    // the magic cookie
    // Adding 4 keeps the length a multiple of four, so only a comparison with the bytes present
    // can refuse it.
    cases[1][3] += 4;    // a length past the end
    cases[2].resize(19); // shorter than a header
    cases[3][0] |= 0x40; // ChannelData's first bits
    // Bytes 20 and 21 hold the attribute's type, 22 and 23 its length, so the length 3 becomes
    // 0xff03.
    cases[4][22] = 0xff; // the first attribute's length runs past the message
    for (const auto &bad : cases)
        EXPECT_FALSE(stun::Decode(bad));
}

// A relay played by the test: it challenges, then allocates and binds for the
// requests that carry the right integrity.
class FakeRelay
{
  public:
    std::string realm = "krugoboy", nonce = "abc", password = "pw", user = "u";
    // The checks run in order: undecodable bytes get an empty answer, a missing or wrong integrity
    // gets the challenge, a forbidden peer gets a signed error, and the rest is granted. Clearing
    // `sign` strips the integrity from successes only.
    std::vector<std::uint8_t> Answer(std::span<const std::uint8_t> bytes, bool sign = true)
    {
        const auto request = stun::Decode(bytes);
        if (!request)
            return {};
        stun::Message answer;
        answer.id = request->id;
        // The mask clears the two class bits, 0x0100 and 0x0010, and keeps the method, so Success
        // or Error can be or-ed in for the answer.
        const std::uint16_t method = request->type & 0x3eef;
        const std::string key = stun::LongTermKey(user, realm, password);
        if (!request->Find(stun::MessageIntegrity) || !stun::IntegrityHolds(bytes, key)) {
            answer.type = method | stun::Error;
            // The code is split into hundreds and remainder, so 4 and 1 mean 401. This answer goes
            // out unsigned: the client cannot make the key before it has learned the realm from
            // it.
            answer.attributes = {{stun::ErrorCode, {0, 0, 4, 1}},
                                 {stun::Realm, {realm.begin(), realm.end()}},
                                 {stun::Nonce, {nonce.begin(), nonce.end()}}};
            return stun::Encode(answer);
        }
        // Both sides are optionals, so with `forbidden` unset a readable address never matches. An
        // Allocate names no peer and passes by.
        if (const auto *peer = request->Find(stun::XorPeerAddress);
            peer && stun::ReadXorAddress(*peer) == forbidden) {
            answer.type = method | stun::Error;
            answer.attributes = {{stun::ErrorCode, {0, 0, 4, 3}}}; // 403 Forbidden
            return stun::Encode(answer, &key);
        }
        if (method == stun::ChannelBind) {
            const auto *number = request->Find(stun::ChannelNumber);
            // The channel number is the first two bytes, high byte first: 0x40, 0x01 gives 0x4001.
            // The bind is relied on to carry both attributes.
            bound.emplace_back(std::uint16_t(((*number)[0] << 8) | (*number)[1]),
                               *stun::ReadXorAddress(*request->Find(stun::XorPeerAddress)));
        }
        // Counts renewals too, but neither challenges nor refusals.
        ++granted;
        answer.type = method | stun::Success;
        // The lifetime is in seconds: 0x0258 is 600.
        if (method == stun::Allocate)
            answer.attributes = {{stun::XorRelayedAddress, stun::XorAddress(kRelayed)},
                                 {stun::Lifetime, {0, 0, 0x02, 0x58}}};
        return sign ? stun::Encode(answer, &key) : stun::Encode(answer);
    }
    int granted = 0;
    std::optional<Endpoint> forbidden;                     // a peer the relay will not serve
    std::vector<std::pair<std::uint16_t, Endpoint>> bound; // each ChannelBind granted
};

// Drives the client on a clock that moves only inside run(), so timeouts and renewals of many
// minutes pass without waiting. The seeded generator makes each run repeat exactly.
class TurnClientTest : public testing::Test
{
  protected:
    TurnClient client{{kRelayServer, "u", "pw"}, kHost, [this](std::span<std::uint8_t> b) {
                          for (auto &x : b)
                              x = std::uint8_t(random_());
                      }};
    // Steps the client for `ms`, answering each request (or not).
    void run(std::uint64_t ms, bool answer = true, bool sign = true)
    {
        // `now_` carries over from call to call, so a later run() continues where the last one
        // stopped. Answers arrive in the same 10 ms step as their requests, which lets run(100)
        // complete challenge, allocation and bind.
        for (std::uint64_t end = now_ + ms; now_ < end; now_ += 10)
            for (const auto &request : client.Step(now_)) {
                ++sent;
                if (answer)
                    client.Receive(relay.Answer(request, sign), now_);
            }
    }
    std::mt19937 random_{9};
    FakeRelay relay;
    std::uint64_t now_ = 50'000;
    int sent = 0;
};

TEST_F(TurnClientTest, AllocatesBindsAChannelAndCarriesThePeersDataBothWays)
{
    run(100);
    ASSERT_EQ(client.GetState(), TurnClient::State::Ready) << client.Failure();
    EXPECT_EQ(client.Relayed(), kRelayed);
    EXPECT_EQ(relay.granted, 2); // the allocation and the channel, after one challenge

    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5};
    const auto frame = client.Wrap(data);
    ASSERT_TRUE(frame);
    // 4 bytes of header, 5 of data and 3 of padding.
    EXPECT_EQ(frame->size(), 12u) << "padded to four";
    EXPECT_EQ((*frame)[0], 0x40);
    // The length leaves the padding out, which is how the receiver knows to return 5 bytes and not
    // 8.
    EXPECT_EQ((*frame)[3], 5);
    // Both directions use the same channel and framing, so the client's own frame can stand for
    // one from the peer.
    EXPECT_EQ(client.Receive(*frame, now_), data) << "the peer's frame comes back as its data";
    std::vector<std::uint8_t> otherChannel = *frame;
    otherChannel[1] = 0x01;
    EXPECT_FALSE(client.Receive(otherChannel, now_));
    std::vector<std::uint8_t> tooLong = *frame;
    tooLong[3] = 200;
    EXPECT_FALSE(client.Receive(tooLong, now_));

    // The channel and the allocation are renewed before the relay forgets them.
    const int before = relay.granted;
    // The fake relay never forgets anything, so it is the growing count of grants that proves the
    // renewals.
    run(TurnClient::kBindEveryMs + 1000);
    EXPECT_GE(relay.granted, before + 1);
    // As long as the whole lifetime the relay granted, so staying Ready alone would not be enough
    // here.
    run(600'000);
    EXPECT_GE(relay.granted, before + 6);
    EXPECT_EQ(client.GetState(), TurnClient::State::Ready);
}

TEST_F(TurnClientTest, EachAddedPeerHasAChannelOfItsOwnAndARefusedOneLeavesTheRest)
{
    // The peer's own relay beside its home address, and a third the relay
    // refuses: the others keep their channels.
    constexpr Endpoint kOtherRelay{0xc6336401, 49300}, kForbidden{0x0a000001, 1};
    relay.forbidden = kForbidden;
    run(100);
    ASSERT_EQ(client.GetState(), TurnClient::State::Ready);
    EXPECT_EQ(client.AddPeer(kHost), 0u) << "the first peer is already there";
    ASSERT_EQ(client.AddPeer(kOtherRelay), 1u);
    // Adding succeeds even for this peer, since the refusal comes only with the relay's answer to
    // the bind.
    ASSERT_EQ(client.AddPeer(kForbidden), 2u);
    const std::vector<std::uint8_t> data{7, 8, 9};
    EXPECT_FALSE(client.Wrap(data, 1)) << "nothing goes before the relay bound the channel";
    run(100);
    EXPECT_TRUE(client.Bound(1));
    EXPECT_FALSE(client.Bound(2));
    ASSERT_EQ(client.GetState(), TurnClient::State::Ready) << client.Failure();
    // Channels are numbered from 0x4000 by peer index, which is why the low byte equals the index
    // below.
    EXPECT_EQ(relay.bound, (std::vector<std::pair<std::uint16_t, Endpoint>>{
                               {0x4000, kHost}, {0x4001, kOtherRelay}}));

    for (std::size_t peer : {0u, 1u}) {
        const auto frame = client.Wrap(data, peer);
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)[1], peer) << "the peer's own channel";
        // Starts at an index no peer has, so a Receive that left it unset would be noticed.
        std::size_t from = 99;
        EXPECT_EQ(client.Receive(*frame, now_, &from), data);
        EXPECT_EQ(from, peer);
    }
    const int quiet = sent;
    // This span has to end before the next renewal is due, as renewals would raise `sent` too.
    run(5000);
    EXPECT_EQ(sent, quiet) << "a refused peer is not asked for again";
    EXPECT_FALSE(client.Wrap(data, 2)) << "a refused peer is never sent to";
    std::vector<std::uint8_t> refusedChannel = *client.Wrap(data, 1);
    refusedChannel[1] = 2;
    EXPECT_FALSE(client.Receive(refusedChannel, now_)) << "nor heard from";

    // Renewals ask for the bound channels only, and the peers stay bounded.
    const std::size_t bindsBefore = relay.bound.size();
    run(TurnClient::kBindEveryMs + 1000);
    EXPECT_EQ(relay.bound.size(), bindsBefore + 2);
    // Starts at 3 because the refused peer keeps its index 2 and still counts towards the limit.
    for (std::uint32_t i = 3; i < TurnClient::kMostPeers; ++i)
        EXPECT_EQ(client.AddPeer({0xc6336500 + i, 27960}), i);
    EXPECT_FALSE(client.AddPeer({0xc6336600, 27960}));
    EXPECT_EQ(client.Peers(), TurnClient::kMostPeers);
}

TEST_F(TurnClientTest, AnswersWithoutTheKeyOrToAnotherRequestChangeNothing)
{
    // Exactly two steps: the first request draws the challenge, the second the unsigned success.
    run(20, true, false); // the challenge is taken, the unsigned success is not
    EXPECT_EQ(client.GetState(), TurnClient::State::Allocating);
    EXPECT_FALSE(client.Relayed());

    stun::Message stranger;
    stranger.type = stun::Allocate | stun::Success;
    stranger.id = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    stranger.attributes = {{stun::XorRelayedAddress, stun::XorAddress({0x01020304, 1})}};
    // Signed with the right key on purpose, so that the unknown transaction id is the only ground
    // for ignoring it.
    const std::string key = stun::LongTermKey("u", "krugoboy", "pw");
    client.Receive(stun::Encode(stranger, &key), now_);
    EXPECT_FALSE(client.Relayed()) << "an answer to no request of ours";
    EXPECT_FALSE(client.Wrap(std::vector<std::uint8_t>{1}));
}

TEST_F(TurnClientTest, ARelayThatIsSilentOrRefusesEndsTheAttemptInBoundedTime)
{
    run(TurnClient::kGiveUpMs + 100, false);
    EXPECT_EQ(client.GetState(), TurnClient::State::Failed);
    EXPECT_EQ(client.Failure(), "the relay does not answer");
    // One request at the start and at most one more for each retry interval until the client gives
    // up.
    EXPECT_LE(sent, int(TurnClient::kGiveUpMs / TurnClient::kRetryMs) + 1);
    run(5000);
    EXPECT_EQ(client.GetState(), TurnClient::State::Failed) << "it stays given up";

    TurnClient wrongPassword{{kRelayServer, "u", "not pw"}, kHost, [](std::span<std::uint8_t> b) {
                                 std::fill(b.begin(), b.end(), 7);
                             }};
    // The relay's key comes from another password, so each signed request draws a fresh 401. The
    // client must take that as failure within 20 steps of 600 ms instead of retrying for good.
    for (int i = 0; i < 20 && wrongPassword.GetState() != TurnClient::State::Failed; ++i)
        for (const auto &request : wrongPassword.Step(now_ + std::uint64_t(i) * 600))
            wrongPassword.Receive(relay.Answer(request), now_ + std::uint64_t(i) * 600);
    EXPECT_EQ(wrongPassword.GetState(), TurnClient::State::Failed);
}

} // namespace
} // namespace net
