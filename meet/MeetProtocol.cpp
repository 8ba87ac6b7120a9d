/*
 * Turns messages into datagrams and back, and turns match codes and IPv4 endpoints into text and
 * back. Encode writes a four-byte header and then the fields of the variant's current type through
 * Writer. Decode checks size and header, picks a case by the kind byte and reads the fields
 * through Reader, giving up at the first bad one. The field order stands once in Encode and once
 * in Decode, so a change to a message has to be made in both. No state is kept between calls.
 */
#include "meet/MeetProtocol.h"

#include "meet/WireReader.h"
#include "meet/WireWriter.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

namespace meet
{

namespace
{

constexpr std::uint8_t kMagic0 = 'K', kMagic1 = 'M';
// With the header a probe is 32 bytes, while the challenge is 20 (header and cookie), so the
// answer is smaller than the question.
constexpr int kProbePadding = 28;

class Writer : public wire::WireWriter
{
  public:
    void code(const Code &c)
    {
        for (char ch : c)
            u8(std::uint8_t(ch));
    }
    void endpoint(const Endpoint &e)
    {
        // High byte first, unlike the port: 0x01020304 goes out as 1, 2, 3, 4.
        for (int shift = 24; shift >= 0; shift -= 8)
            u8(std::uint8_t(e.address >> shift));
        u16(e.port);
    }
    // Longer texts are cut, so the encoder writes only what the decoder accepts.
    void str(const std::string &s) { text(std::string_view(s).substr(0, kMeetMaxText)); }
};

class Reader : public wire::WireReader
{
  public:
    using WireReader::WireReader;
    bool cookie(Cookie &c) { return bytes(c); }
    // Capitals only: the folding of case and skipping of dashes in ParseCode is for typed text,
    // not for the wire. On failure the letters already read stay in c, so the caller must drop it.
    bool code(Code &c)
    {
        for (auto &ch : c) {
            std::uint8_t v;
            if (!u8(v) || kCodeAlphabet.find(char(v)) == std::string_view::npos)
                return false;
            ch = char(v);
        }
        return true;
    }
    bool endpoint(Endpoint &e)
    {
        e.address = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t v;
            if (!u8(v))
                return false;
            e.address = (e.address << 8) | v;
        }
        return u16(e.port);
    }
    bool str(std::string &s) { return text(s, kMeetMaxText, wire::TextForm::Ascii); }
    // A byte above 1 is refused rather than taken as true, so each value has a single encoding.
    bool flag(bool &f)
    {
        std::uint8_t v;
        if (!u8(v) || v > 1)
            return false;
        f = v == 1;
        return true;
    }
};

} // namespace

// "abcd-efgh" and "ABCD EFGH" both give ABCDEFGH.
std::optional<Code> ParseCode(std::string_view typed)
{
    Code code{};
    std::size_t n = 0;
    for (char c : typed) {
        if (c == ' ' || c == '-')
            continue;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // The count is tested before the store below, so a ninth letter is refused instead of
        // written past the array; spaces and dashes after the eighth still pass.
        if (n == code.size() || kCodeAlphabet.find(c) == std::string_view::npos)
            return std::nullopt;
        code[n++] = c;
    }
    // Too few letters, empty input included.
    if (n != code.size())
        return std::nullopt;
    return code;
}

std::string ShowCode(const Code &code)
{
    std::string shown(code.begin(), code.begin() + kCodeSize / 2);
    shown += '-';
    shown.append(code.begin() + kCodeSize / 2, code.end());
    return shown;
}

// ParseEndpoint reads this form back, except for port 0, which it refuses.
std::string ShowEndpoint(const Endpoint &e)
{
    return std::to_string(e.address >> 24) + '.' + std::to_string((e.address >> 16) & 0xff) + '.' +
           std::to_string((e.address >> 8) & 0xff) + '.' + std::to_string(e.address & 0xff) + ':' +
           std::to_string(e.port);
}

std::optional<Endpoint> ParseEndpoint(std::string_view text, std::uint16_t defaultPort)
{
    Endpoint e;
    e.port = defaultPort;
    const auto colon = text.find(':');
    // Without a colon the count is npos, which takes the whole text.
    std::string_view address = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view digits = text.substr(colon + 1);
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars stops at the first character that is no digit, so the end test is what
        // refuses "80x". A sign is refused too, and a number too big for unsigned comes back as an
        // error.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            port < 1 || port > 65535)
            return std::nullopt;
        e.port = std::uint16_t(port);
    }
    for (int part = 0; part < 4; ++part) {
        const auto dot = address.find('.');
        const std::string_view digits = address.substr(0, dot);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // At most three digits, read as decimal: "010" is 10, and "0001" is refused although its
        // value would fit.
        if (digits.empty() || digits.size() > 3 || ec != std::errc() ||
            end != digits.data() + digits.size() || value > 255)
            return std::nullopt;
        e.address = (e.address << 8) | value;
        // A dot must follow each of the first three parts and not the fourth: "1.2.3" fails at
        // part 2, where the dot is missing, and "1.2.3.4.5" at part 3, where there is one too
        // many.
        if ((dot == std::string_view::npos) != (part == 3))
            return std::nullopt;
        address = dot == std::string_view::npos ? std::string_view() : address.substr(dot + 1);
    }
    return e;
}

std::vector<std::uint8_t> Encode(const Message &message)
{
    Writer w;
    w.u8(kMagic0);
    w.u8(kMagic1);
    w.u8(kMeetVersion);
    // The kind is the place in the variant plus one (Probe 0 gives 1, Unregister 7 gives 8), so
    // Message and Kind must list the types in the same order.
    w.u8(std::uint8_t(1 + message.index()));
    std::visit(
        [&w](const auto &m) {
            using T = std::decay_t<decltype(m)>;
            // The chain has no final else: a type added to Message without a branch here still
            // compiles and goes out as a bare header.
            if constexpr (std::is_same_v<T, Probe>) {
                for (int i = 0; i < kProbePadding; ++i)
                    w.u8(0);
            } else if constexpr (std::is_same_v<T, Challenge>) {
                w.bytes(m.cookie);
            } else if constexpr (std::is_same_v<T, Register>) {
                w.bytes(m.cookie);
                w.endpoint(m.local);
            } else if constexpr (std::is_same_v<T, Registered>) {
                w.code(m.code);
                w.u16(m.lifetimeS);
                w.endpoint(m.seenAs);
            } else if constexpr (std::is_same_v<T, Lookup>) {
                w.bytes(m.cookie);
                w.code(m.code);
                w.endpoint(m.local);
                w.u8(m.watch ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Matched>) {
                w.code(m.code);
                w.u8(std::uint8_t(m.peerRole));
                w.endpoint(m.seenAs);
                w.endpoint(m.peerPublic);
                w.endpoint(m.peerLocal);
                w.endpoint(m.relay);
                w.str(m.relayUser);
                w.str(m.relayPassword);
                w.u16(m.relayLifetimeS);
            } else if constexpr (std::is_same_v<T, Refused>) {
                w.u8(std::uint8_t(m.reason));
            } else if constexpr (std::is_same_v<T, Unregister>) {
                w.bytes(m.cookie);
                w.code(m.code);
            }
        },
        message);
    // A member is not moved from on return by itself; without the move the bytes would be copied.
    return std::move(w.out);
}

bool LooksLikeMeet(std::span<const std::uint8_t> bytes)
{
    // The size test comes first because it guards the indexing here and also the kind byte and
    // subspan(4) in Decode. The kind itself is not looked at.
    return bytes.size() >= 4 && bytes[0] == kMagic0 && bytes[1] == kMagic1 &&
           bytes[2] == kMeetVersion;
}

std::optional<Message> Decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMeetMaxDatagram || !LooksLikeMeet(bytes))
        return std::nullopt;
    Reader r(bytes.subspan(4));
    std::optional<Message> out;
    // Any byte value may be cast, since Kind has a fixed underlying type; unknown ones reach the
    // default case.
    switch (Kind(bytes[3])) {
    case Kind::Probe: {
        std::uint8_t zero = 0;
        for (int i = 0; i < kProbePadding; ++i)
            if (!r.u8(zero) || zero != 0)
                return std::nullopt;
        out = Probe{};
        break;
    }
    case Kind::Challenge: {
        Challenge m;
        if (!r.cookie(m.cookie))
            return std::nullopt;
        out = m;
        break;
    }
    case Kind::Register: {
        Register m;
        if (!r.cookie(m.cookie) || !r.endpoint(m.local))
            return std::nullopt;
        out = m;
        break;
    }
    case Kind::Registered: {
        Registered m;
        if (!r.code(m.code) || !r.u16(m.lifetimeS) || !r.endpoint(m.seenAs))
            return std::nullopt;
        out = m;
        break;
    }
    case Kind::Lookup: {
        Lookup m;
        if (!r.cookie(m.cookie) || !r.code(m.code) || !r.endpoint(m.local) || !r.flag(m.watch))
            return std::nullopt;
        out = m;
        break;
    }
    case Kind::Matched: {
        Matched m;
        std::uint8_t role;
        // The reads run left to right in wire order and stop at the first failure, so role is
        // compared only once it has been read. Its range is checked before the cast to Role below.
        if (!r.code(m.code) || !r.u8(role) || role < 1 || role > kRoleLast ||
            !r.endpoint(m.seenAs) || !r.endpoint(m.peerPublic) || !r.endpoint(m.peerLocal) ||
            !r.endpoint(m.relay) || !r.str(m.relayUser) || !r.str(m.relayPassword) ||
            !r.u16(m.relayLifetimeS))
            return std::nullopt;
        m.peerRole = Role(role);
        out = m;
        break;
    }
    case Kind::Refused: {
        Refused m;
        std::uint8_t reason;
        // A new Reason must raise kReasonLast as well, or it is refused here.
        if (!r.u8(reason) || reason < 1 || reason > kReasonLast)
            return std::nullopt;
        m.reason = Reason(reason);
        out = m;
        break;
    }
    case Kind::Unregister: {
        Unregister m;
        if (!r.cookie(m.cookie) || !r.code(m.code))
            return std::nullopt;
        out = m;
        break;
    }
    default:
        return std::nullopt;
    }
    // Leftover bytes refuse the whole message: a challenge of 21 bytes fails although its cookie
    // was read.
    if (!r.atEnd())
        return std::nullopt;
    return out;
}

} // namespace meet
