/*
 * Checks the datagram format of the meeting protocol from both ends: messages are encoded, decoded
 * and compared, and codes and endpoints are parsed from text and printed back. The tests for
 * damaged messages start from bytes that Encode made, alter them in one respect and expect Decode
 * to refuse the result. Byte offsets are worked out by hand from the field sizes, so a change to
 * the order or width of a field has to be followed here as well.
 */
#include "meet/MeetProtocol.h"

#include <gtest/gtest.h>

#include <set>

namespace meet
{
namespace
{

// The parameter takes a literal of exactly eight characters plus its terminator, so one of another
// length does not compile. The characters are not checked against the code alphabet.
Code code(const char (&text)[9])
{
    Code c{};
    std::copy_n(text, 8, c.begin());
    return c;
}

// The bytes count up from 0xa0, so a decoder that shifts or swaps them fails the comparison.
Cookie someCookie()
{
    Cookie c{};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = std::uint8_t(0xa0 + i);
    return c;
}

// One of each message, with every field away from its default.
std::vector<Message> everyKind()
{
    const Endpoint a{0xc0a80102, 27960}, b{0x0a000005, 40000}, relay{0x5db8d822, 3478};
    return {Probe{},
            Challenge{someCookie()},
            Register{someCookie(), a},
            Registered{code("ABCD2345"), 90, b},
            Lookup{someCookie(), code("ZYXW9876"), a, true},
            Matched{code("HJKMNPQR"), Role::Watcher, b, a, b, relay, "1766250000:HJKM-NPQR.3.w",
                    "3nybhbi3iqa8ino29wqQcBydtNk=", 10800},
            Refused{Reason::TooMany},
            Unregister{someCookie(), code("STUVWXYZ")}};
}

TEST(MeetProtocolTest, EveryMessageComesBackAsItWentAndNoShorterOrLongerDatagramDoes)
{
    for (const Message &m : everyKind()) {
        const std::vector<std::uint8_t> bytes = Encode(m);
        SCOPED_TRACE(testing::Message() << "kind " << int(bytes[3]));
        EXPECT_EQ(Decode(bytes), m);
        // The kind byte is the alternative's place in the variant plus one, so reordering the
        // alternatives of Message changes the wire format.
        EXPECT_EQ(int(bytes[3]), int(m.index()) + 1);
        // Cuts from 0 to size - 1 bytes must fail, and so must one byte too many below: Decode has
        // to use up the datagram exactly.
        for (std::size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(Decode(std::span(bytes).first(n))) << "cut to " << n;
        std::vector<std::uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(Decode(longer));
    }
}

TEST(MeetProtocolTest, ABadByteAnywhereItMattersIsRefused)
{
    // The 4-byte header and the 16-byte cookie put the code at bytes 20 to 27; the watch flag is
    // the last byte.
    const std::vector<std::uint8_t> lookup =
        Encode(Lookup{someCookie(), code("ABCDEFGH"), {0x7f000001, 1}, false});
    const std::vector<std::uint8_t> matched =
        Encode(Matched{code("ABCDEFGH"), Role::Host, {}, {}, {}, {}, "user", "pw", 1});
    // The role follows the header and the code, at 12. One role byte and four endpoints of 6 bytes
    // then bring the user name's length byte to 37, with its first character at 38.
    const std::size_t roleAt = 4 + 8, userAt = 4 + 8 + 1 + 24;
    struct Case {
        const char *what;
        std::vector<std::uint8_t> base;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"magic", lookup, 0, 'k'},
        {"second magic byte", lookup, 1, 'N'},
        {"version", lookup, 2, kMeetVersion + 1},
        {"kind 0", lookup, 3, 0},
        {"kind past the last", lookup, 3, 9},
        {"zero in a code", lookup, 20, '0'},
        {"letter O in a code", lookup, 21, 'O'},
        {"one in a code", lookup, 22, '1'},
        {"letter I in a code", lookup, 23, 'I'},
        {"letter L in a code", lookup, 24, 'L'},
        {"small letter in a code", lookup, 27, 'h'},
        {"watch flag 2", lookup, lookup.size() - 1, 2},
        {"role 0", matched, roleAt, 0},
        {"role past the last", matched, roleAt, kRoleLast + 1},
        {"control character in a text", matched, userAt + 1, '\n'},
        {"byte past ASCII in a text", matched, userAt + 2, 0xc3},
        {"text longer than its datagram", matched, userAt, 200},
        {"reason 0", Encode(Refused{Reason::Full}), 4, 0},
        {"reason past the last", Encode(Refused{Reason::Full}), 4, kReasonLast + 1},
        {"probe padding not zero", Encode(Probe{}), 17, 1},
    };
    for (const Case &c : cases) {
        // The untouched bytes must decode, or the refusal below could come from a bad base rather
        // than from the changed byte.
        ASSERT_TRUE(Decode(c.base)) << c.what;
        std::vector<std::uint8_t> bad = c.base;
        bad[c.at] = c.value;
        EXPECT_FALSE(Decode(bad)) << c.what;
    }
}

TEST(MeetProtocolTest, TextsAreBoundedAndLongerOnesAreCutByTheEncoder)
{
    Matched m{code("ABCDEFGH"), Role::Host, {}, {}, {}, {}, std::string(200, 'u'), "p", 1};
    const auto decoded = Decode(Encode(m));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<Matched>(*decoded).relayUser, std::string(kMeetMaxText, 'u'));

    std::vector<std::uint8_t> bytes = Encode(Matched{
        code("ABCDEFGH"), Role::Host, {}, {}, {}, {}, std::string(kMeetMaxText, 'u'), "p", 1});
    ASSERT_TRUE(Decode(bytes));
    const std::size_t userAt = 4 + 8 + 1 + 24;
    // The length byte and the text grow by one together, so the fields after them still line up
    // and the refusal cannot come from a missing byte.
    bytes[userAt] = kMeetMaxText + 1;
    bytes.insert(bytes.begin() + std::ptrdiff_t(userAt) + 1, 'u');
    EXPECT_FALSE(Decode(bytes)) << "a text one past the bound";

    std::vector<std::uint8_t> huge = Encode(Probe{});
    // The added bytes are zero, as probe padding has to be, which leaves the length as the ground
    // for refusal.
    huge.resize(kMeetMaxDatagram + 1, 0);
    EXPECT_FALSE(Decode(huge));
}

TEST(MeetProtocolTest, TheCodeAlphabetHasNoLookAlikes)
{
    const std::set<char> letters(kCodeAlphabet.begin(), kCodeAlphabet.end());
    EXPECT_EQ(letters.size(), kCodeAlphabet.size()) << "a letter twice";
    // Eight digits, 2 to 9, and 26 letters less I, L and O: 8 + 23 = 31.
    EXPECT_EQ(kCodeAlphabet.size(), 31u);
    for (char c : std::string_view("0O1IL"))
        EXPECT_FALSE(letters.contains(c)) << c;
    for (char c : kCodeAlphabet)
        EXPECT_TRUE((c >= '2' && c <= '9') || (c >= 'A' && c <= 'Z')) << c;
}

TEST(MeetProtocolTest, ATypedCodeIsReadWhateverItsCaseAndSpacing)
{
    // Spaces and hyphens are dropped wherever they stand and small letters are raised; eight
    // characters of the alphabet must then remain. Look-alikes are refused, not corrected, and a
    // line break does not count as spacing.
    const struct {
        const char *typed;
        const char *code; // nullptr: refused
    } cases[] = {
        {"ABCD-EFGH", "ABCDEFGH"},
        {"abcd efgh", "ABCDEFGH"},
        {" a-b-c-d-e-f-g-h ", "ABCDEFGH"},
        {"23456789", "23456789"},
        {"ABCDEFG", nullptr},
        {"ABCDEFGHJ", nullptr},
        {"ABCD0FGH", nullptr},
        {"ABCDOFGH", nullptr},
        {"abcd1fgh", nullptr},
        {"ABCDIFGH", nullptr},
        {"abcdlfgh", nullptr},
        {"ABCD_EFGH", nullptr},
        {"", nullptr},
        {"ABCDEFGH\n", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<Code> parsed = ParseCode(c.typed);
        if (c.code) {
            ASSERT_TRUE(parsed) << c.typed;
            EXPECT_EQ(std::string(parsed->begin(), parsed->end()), c.code) << c.typed;
        } else {
            EXPECT_FALSE(parsed) << c.typed;
        }
    }
    EXPECT_EQ(ShowCode(code("ABCD2345")), "ABCD-2345");
    EXPECT_EQ(ParseCode(ShowCode(code("ZYXW9876"))), code("ZYXW9876"));
}

TEST(MeetProtocolTest, AnAddressIsFourNumbersAndAnOptionalPort)
{
    const struct {
        const char *text;
        bool good;
        Endpoint endpoint;
    } cases[] = {
        {"10.0.0.5", true, {0x0a000005, 3478}},
        {"192.168.1.2:27961", true, {0xc0a80102, 27961}},
        {"255.255.255.255:65535", true, {0xffffffff, 65535}},
        {"0.0.0.0:1", true, {0, 1}},
        {"10.0.0", false, {}},
        {"10.0.0.5.6", false, {}},
        {"10.0.0.256", false, {}},
        {"10.0.0.5:0", false, {}},
        {"10.0.0.5:65536", false, {}},
        {"10.0.0.5:", false, {}},
        {"10..0.5", false, {}},
        {"0010.0.0.5", false, {}},
        {"relay.example", false, {}},
        {"", false, {}},
    };
    for (const auto &c : cases) {
        const auto parsed = ParseEndpoint(c.text, 3478);
        EXPECT_EQ(bool(parsed), c.good) << c.text;
        // Both conditions are needed: a text wrongly refused has no value to read, and one wrongly
        // accepted has no endpoint to compare with.
        if (parsed && c.good) {
            EXPECT_EQ(*parsed, c.endpoint) << c.text;
        }
    }
    EXPECT_EQ(ShowEndpoint({0xc0a80102, 27961}), "192.168.1.2:27961");
}

TEST(MeetProtocolTest, OnlyOurOwnFirstBytesLookLikeTheMeetingServer)
{
    EXPECT_TRUE(LooksLikeMeet(Encode(Probe{})));
    const std::vector<std::uint8_t> enetLike{0x80, 0x00, 0x00, 0x00, 0x82, 0xff};
    const std::vector<std::uint8_t> turnLike{0x00, 0x01, 0x00, 0x08, 0x21, 0x12, 0xa4, 0x42};
    EXPECT_FALSE(LooksLikeMeet(enetLike));
    EXPECT_FALSE(LooksLikeMeet(turnLike));
    // The magic and the version are right, but the datagram ends before the kind byte that
    // completes the header.
    EXPECT_FALSE(LooksLikeMeet(std::vector<std::uint8_t>{'K', 'M', kMeetVersion}));
}

} // namespace
} // namespace meet
