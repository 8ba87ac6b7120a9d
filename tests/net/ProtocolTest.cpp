// The wire format: every packet reads back as written, and everything else is
// refused without a crash.
#include "net/Protocol.h"

#include <gtest/gtest.h>
#include <random>

using namespace net;

namespace
{

std::vector<Packet> samples()
{
    return {
        Hello{kProtocolVersion, Red, "Анна"},
        Hello{kProtocolVersion, Blue, ""},
        Settings{"Ann", "Боб", "$F"},
        Inputs{7, 120, -9, 118, 110, {0x01, 0x1f, 0x20, 0x3f}},
        Inputs{0, 0, 0, 0, 0, {}},
        // At the bounds: the entries end at the last frame, and as far past the
        // sender's frame as a packet may reach.
        Inputs{1, kMaxFrame, 0, 0, kMaxFrame - 2, {0, 0}},
        Inputs{1, 100, 0, 0, 100 + kMaxEntries - 2, {0, 0}},
        Event{300, HandlerEvent{EventCode::Run, 3, {"15", "Ann", std::string(kMaxText, 'x')}}},
        Event{301, HandlerEvent{EventCode::Escape, 0, {}}},
        // Red by the computer, blue by a person.
        Event{302, HandlerEvent{EventCode::Run, 7, {"3", "Ann", "Bob"}}},
        Checksum{100, 0x0123456789abcdefull},
        Quit{QuitReason::Desync, 4200},
        Ping{123456},
        Pong{0xffffffffu},
        WelcomePart{0, 1, {1, 2, 3}},
        WelcomePart{63, 64, std::vector<std::uint8_t>(kWelcomePartBytes, 7)},
        // Frames for a watcher: keys only, and a frame with a handler of each side.
        Frames{500, {{0x1f, 0x00, {}, {}}, {0x01, 0x10, {}, {}}}},
        Frames{501,
               {{0x03, 0x04, HandlerEvent{EventCode::Run, 3, {"3", "Анна", "Bob"}},
                 HandlerEvent{EventCode::Escape, 0, {}}},
                {0, 0, {}, HandlerEvent{EventCode::Restart, 0, {}}}}},
        Watched{1234},
        Resumed{kMaxFrame},
        Secret{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xff}},
    };
}

Side senderOf(const Packet &p)
{
    if (auto *h = std::get_if<Hello>(&p))
        return h->side;
    return Red;
}

TEST(Protocol, EveryKindReadsBackAsWritten)
{
    for (const Packet &p : samples()) {
        const auto bytes = Encode(p);
        const auto back = Decode(bytes, senderOf(p));
        ASSERT_TRUE(back) << "kind " << int(bytes[0]);
        EXPECT_EQ(*back, p);
    }
    // Every call of the match travels, by its code.
    for (const MatchCallRow &row : kMatchCalls) {
        const Packet p = Event{9, HandlerEvent{row.call, 0, {}}};
        EXPECT_EQ(Decode(Encode(p), Red), p) << int(row.call);
    }
}

TEST(Protocol, StatesTravelAsTheSidesOwnBits)
{
    TDXInputStates all;
    all.set();
    EXPECT_EQ(PackStates(Red, all), 0x1f);
    EXPECT_EQ(UnpackStates(Red, 0x1f), SideMask(Red));
    EXPECT_EQ(UnpackStates(Blue, 0x1f), SideMask(Blue));
    EXPECT_EQ((SideMask(Red) & SideMask(Blue)).count(), 0u);
    TDXInputStates blueThrow;
    blueThrow.set(9);
    EXPECT_EQ(PackStates(Red, blueThrow), 0); // not red's to send
    EXPECT_EQ(UnpackStates(Blue, PackStates(Blue, blueThrow)), blueThrow);
}

// Each bit of an entry is one state, the same on every build: peers agree on it.
TEST(Protocol, EachEntryBitIsOneFixedState)
{
    const struct {
        Side side;
        int bit, state;
    } kBits[] = {
        {Red, 0, 2},  {Red, 1, 3},  {Red, 2, 4},  {Red, 3, 5},   {Red, 4, 6},
        {Blue, 0, 7}, {Blue, 1, 8}, {Blue, 2, 9}, {Blue, 3, 10}, {Blue, 4, 11},
    };
    for (const auto &b : kBits) {
        TDXInputStates one;
        one.set(std::size_t(b.state));
        EXPECT_EQ(UnpackStates(b.side, std::uint8_t(1u << b.bit)), one) << b.side << " " << b.bit;
        EXPECT_EQ(PackStates(b.side, one), std::uint8_t(1u << b.bit)) << b.side << " " << b.bit;
    }
}

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> out;
    for (int b : v)
        out.push_back(std::uint8_t(b));
    return out;
}

TEST(Protocol, RefusesWhatIsNotExactlyOnePacket)
{
    auto with = [](Packet p, auto change) {
        auto b = Encode(p);
        change(b);
        return b;
    };
    const Inputs inputs{1, 20, 0, 0, 10, {0x01}};
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        Side sender;
    };
    const std::vector<Case> cases = {
        {"empty", {}, Red},
        {"unknown kind", bytesOf({0}), Red},
        {"kind past the last", bytesOf({13, 0, 0, 0, 0}), Red},
        // What only the host sends a watcher or a returning guest.
        {"welcome part from the guest", Encode(WelcomePart{0, 1, {1}}), Blue},
        {"frames from the guest", Encode(Frames{5, {{}}}), Blue},
        {"welcome part without bytes", with(WelcomePart{0, 1, {1}}, [](auto &b) { b.pop_back(); }),
         Red},
        {"welcome part past its count", with(WelcomePart{0, 2, {1}}, [](auto &b) { b[1] = 2; }),
         Red},
        {"welcome of too many parts", with(WelcomePart{0, 1, {1}}, [](auto &b) { b[2] = 65; }),
         Red},
        {"welcome part too long",
         with(WelcomePart{0, 1, {1}}, [](auto &b) { b.resize(3 + kWelcomePartBytes + 1, 1); }),
         Red},
        {"no frames", with(Frames{5, {{}}}, [](auto &b) { b.resize(6), b[5] = 0; }), Red},
        {"frames past the last", Encode(Frames{kMaxFrame, {{}, {}}}), Red},
        {"frame bits beyond the sides'", with(Frames{5, {{}}}, [](auto &b) { b[6] = 0x40; }), Red},
        {"frame with a handler it does not carry",
         with(Frames{5, {{}}}, [](auto &b) { b[6] = 0x20; }), Red},
        {"blue starting a match for a watcher",
         with(Frames{5, {{0, 0, {}, HandlerEvent{EventCode::Escape, 0, {}}}}},
              [](auto &b) { b[8] = std::uint8_t(EventCode::Run); }),
         Red},
        {"cut short", with(Checksum{100, 5}, [](auto &b) { b.pop_back(); }), Red},
        {"trailing byte", with(Ping{1}, [](auto &b) { b.push_back(0); }), Red},
        {"hello from the side it does not play", Encode(Hello{1, Red, "x"}), Blue},
        {"settings from the guest", Encode(Settings{"a", "b", "1"}), Blue},
        {"a match start from the guest",
         Encode(Event{5, HandlerEvent{EventCode::Run, 3, {"1", "a", "b"}}}), Blue},
        {"handler code 0", with(Event{5, {}}, [](auto &b) { b[5] = 0; }), Red},
        {"handler code past the last", with(Event{5, {}}, [](auto &b) { b[5] = 5; }), Red},
        {"escape carrying text",
         Encode(Event{5, HandlerEvent{EventCode::Escape, 0, {"x", "", ""}}}), Red},
        {"escape with flags", Encode(Event{5, HandlerEvent{EventCode::Escape, 1, {}}}), Red},
        {"run with unknown flags",
         Encode(Event{5, HandlerEvent{EventCode::Run, 16, {"1", "a", "b"}}}), Red},
        {"state bits beyond the side's", with(inputs, [](auto &b) { b.back() = 0x40; }), Red},
        {"more entries than said", with(inputs, [](auto &b) { b.push_back(1); }), Red},
        {"fewer entries than said", with(inputs, [](auto &b) { b[18] = 2; }), Red},
        {"too many entries",
         with(Inputs{1, 40, 0, 0, 10, std::vector<std::uint8_t>(33, 0)}, [](auto &) {}), Red},
        {"input far ahead of the sender's frame", Encode(Inputs{1, 0, 0, 0, 100, {0}}), Red},
        {"entries one past the sender's reach",
         Encode(Inputs{1, 100, 0, 0, 100 + kMaxEntries - 1, {0, 0}}), Red},
        // The first frame is in range; the last of its entries is not.
        {"entries running past the last frame",
         Encode(Inputs{1, kMaxFrame, 0, 0, kMaxFrame - 1, {0, 0}}), Red},
        {"frame past the last", with(Checksum{1, 1}, [](auto &b) { b[4] = 0x80; }), Red},
        {"quit reason 0", with(Quit{QuitReason::Left, 1}, [](auto &b) { b[1] = 0; }), Red},
        {"string longer than allowed",
         with(Hello{1, Red, "a"},
              [](auto &b) {
                  b[4] = kMaxText + 1;
                  b.resize(5 + kMaxText + 1, 'a');
              }),
         Red},
        {"string that is not UTF-8", with(Hello{1, Red, "ab"}, [](auto &b) { b[5] = 0xff; }), Red},
        {"overlong UTF-8", with(Hello{1, Red, "ab"}, [](auto &b) { b[5] = 0xc0, b[6] = 0x81; }),
         Red},
        {"UTF-8 cut short", with(Hello{1, Red, "ab"}, [](auto &b) { b[6] = 0xd0; }), Red},
        {"code point past U+10FFFF",
         with(Hello{1, Red, "abcd"},
              [](auto &b) { b[5] = 0xf4, b[6] = 0x90, b[7] = 0x80, b[8] = 0x80; }),
         Red},
        {"UTF-16 surrogate",
         with(Hello{1, Red, "abc"}, [](auto &b) { b[5] = 0xed, b[6] = 0xa0, b[7] = 0x80; }), Red},
        {"NUL in a name", with(Hello{1, Red, "ab"}, [](auto &b) { b[6] = 0; }), Red},
        {"line break in a name", with(Hello{1, Red, "ab"}, [](auto &b) { b[6] = 0x0a; }), Red},
        {"control character in a frag limit",
         with(Settings{"a", "b", "12"}, [](auto &b) { b.back() = 0x1b; }), Red},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(Decode(c.bytes, c.sender)) << c.what;
}

// A text travels whole or not at all: the limit is in bytes of UTF-8, the same
// where a player types it, and the encoder never cuts one.
TEST(Protocol, TextsTravelWholeOrNotAtAll)
{
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    const struct {
        std::string text;
        bool fits;
    } cases[] = {
        {"", true},
        {std::string(kMaxText, 'x'), true},
        {repeat("Ж", kMaxText / 2), true}, // 32 letters of two bytes
        {std::string(kMaxText + 1, 'x'), false},
        {repeat("Ж", kMaxText / 2 + 1), false},
        {"a" + repeat("Ж", kMaxText / 2), false},
        {"Ann\nframes 10", false},
        {"tab\there", false},
        {"del\x7f", false},
        {"\xd0", false},
        // The wire's texts are UTF-8 (every case of that form is in WireTextTest).
        {"\xf4\x8f\xbf\xbf", true},
        {"\xed\xa0\x80", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FitsWire(c.text), c.fits) << c.text;
        if (c.fits) {
            const auto back = Decode(Encode(Hello{1, Red, c.text}), Red);
            ASSERT_TRUE(back) << c.text;
            EXPECT_EQ(std::get<Hello>(*back).name, c.text);
        } else {
            EXPECT_THROW(Encode(Hello{1, Red, c.text}), std::invalid_argument) << c.text;
            EXPECT_FALSE(FitsWire(HandlerEvent{EventCode::Run, 3, {"5", c.text, "b"}}));
        }
    }
}

// A Welcome travels in parts, taken in any order; parts of another Welcome, or
// a repeat that says otherwise, start the gathering afresh.
TEST(Protocol, AWelcomeIsGatheredFromItsPartsInAnyOrder)
{
    Welcome w{4321, 987, 3, 0xfeedull, std::vector<std::uint8_t>(2500)};
    for (std::size_t i = 0; i < w.state.size(); ++i)
        w.state[i] = std::uint8_t(i * 7);
    const std::vector<WelcomePart> parts = SplitWelcome(w);
    ASSERT_EQ(parts.size(), 3u);
    for (const WelcomePart &p : parts) // each part as the wire carries it
        ASSERT_EQ(Decode(Encode(p), Red), Packet(p));

    WelcomeReader reader;
    EXPECT_FALSE(reader.Take(parts[2]));
    EXPECT_FALSE(reader.Take(parts[0]));
    EXPECT_EQ(reader.Take(parts[1]), w);

    // A repeat that says otherwise starts afresh: the parts before it are dropped.
    WelcomePart other = parts[1];
    other.bytes[5] ^= 1;
    EXPECT_FALSE(reader.Take(parts[0]));
    EXPECT_FALSE(reader.Take(parts[1]));
    EXPECT_FALSE(reader.Take(other));
    EXPECT_FALSE(reader.Take(parts[2])) << "part 0 went with the repeat";
    const std::optional<Welcome> mixed = reader.Take(parts[0]);
    ASSERT_TRUE(mixed);
    EXPECT_NE(*mixed, w); // what the receiver's checksum then refuses
    // A short part in the middle is not how a Welcome is cut.
    WelcomePart shortMiddle = parts[1];
    shortMiddle.bytes.pop_back();
    EXPECT_FALSE(reader.Take(parts[0]));
    EXPECT_FALSE(reader.Take(shortMiddle));
    EXPECT_FALSE(reader.Take(parts[2]));
    // Too large a match has no parts at all.
    w.state.resize(std::size_t(kMaxWelcomeParts) * kWelcomePartBytes);
    EXPECT_TRUE(SplitWelcome(w).empty());
}

// Random datagrams and mutations of valid ones: no crash, and whatever is
// accepted is canonical (it encodes to exactly the bytes it came from).
TEST(Protocol, FuzzedDatagramsAreReadSafely)
{
    std::mt19937 rng(2024);
    const auto valid = samples();
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::vector<std::uint8_t> b;
        if (i % 2) {
            b.resize(rng() % 48);
            for (auto &x : b)
                x = std::uint8_t(rng());
            if (!b.empty())
                b[0] = std::uint8_t(1 + rng() % 12); // a known kind, more often than chance
        } else {
            b = Encode(valid[rng() % valid.size()]);
            for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) {
                switch (rng() % 3) {
                case 0:
                    b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                    b.resize(rng() % (b.size() + 1));
                    break;
                default:
                    b.push_back(std::uint8_t(rng()));
                }
                if (b.empty())
                    break;
            }
        }
        for (Side s : {Red, Blue})
            if (auto p = Decode(b, s)) {
                ++accepted;
                ASSERT_EQ(Encode(*p), b);
            }
    }
    EXPECT_GT(accepted, 1000); // the mutations do reach past the first checks
}

} // namespace
