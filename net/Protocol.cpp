/*
 * Turns the packets of a net match into bytes and back, and cuts a Welcome into parts that fit a
 * packet. Encode writes a kind byte and then the fields; Decode reads them in the same order and
 * refuses whatever the sender's side may not send, is out of range or leaves bytes over. The two
 * must change together, as a field moved in one alone would be misread by the other peer.
 * SplitWelcome and WelcomeReader::Take are the same kind of pair, one level above: their parts
 * travel as WelcomePart packets.
 */
#include "net/Protocol.h"

#include "core/Sides.h"
#include "meet/WireReader.h"
#include "meet/WireWriter.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

namespace net
{

namespace
{
// The order of these five is part of the wire format: bit i of a packed byte stands for element i.
// Peers that ordered them differently would play different inputs.
constexpr std::array<int, 5> wireStates(Side side)
{
    return OwnStates(SideOf(side == Red));
}
} // namespace

TDXInputStates SideMask(Side side)
{
    return OwnStateSet(SideOf(side == Red));
}

// With the first and third of the side's own states set, the bits are 1 + 4 = 5, and UnpackStates
// sets the same two again. States that are not the side's own are dropped.
std::uint8_t PackStates(Side side, const TDXInputStates &states)
{
    const std::array<int, 5> own = wireStates(side);
    std::uint8_t bits = 0;
    for (int i = 0; i < 5; ++i)
        if (states.test(std::size_t(own[std::size_t(i)])))
            bits |= std::uint8_t(1u << i);
    return bits;
}

TDXInputStates UnpackStates(Side side, std::uint8_t bits)
{
    const std::array<int, 5> own = wireStates(side);
    TDXInputStates states;
    for (int i = 0; i < 5; ++i)
        if (bits & (1u << i))
            states.set(std::size_t(own[std::size_t(i)]));
    return states;
}

bool MaySend(Side side, EventCode code)
{
    return code != EventCode::Run || side == Red;
}

// The limit counts bytes, not characters, so a text with accents reaches it sooner. Check with
// this before Encode, which throws on a text that fails it.
bool FitsWire(const std::string &text)
{
    return text.size() <= std::size_t(kMaxText) && wire::IsWellFormed(text, wire::TextForm::Utf8);
}

bool FitsWire(const HandlerEvent &event)
{
    return std::all_of(event.text.begin(), event.text.end(),
                       [](const std::string &t) { return FitsWire(t); });
}

namespace
{

class Writer : public wire::WireWriter
{
  public:
    void str(const std::string &s)
    {
        // A text is sent whole or not at all: a cut one would let the two peers
        // run different matches.
        if (!FitsWire(s))
            throw std::invalid_argument("a text that does not fit a packet");
        text(s);
    }
};

class Reader : public wire::WireReader
{
  public:
    using WireReader::WireReader;
    // Refuses a frame above kMaxFrame at the point of reading, so the range checks in Decode start
    // from bounded numbers.
    bool frame(std::uint32_t &v) { return u32(v) && v <= kMaxFrame; }
    bool str(std::string &s) { return text(s, kMaxText, wire::TextForm::Utf8); }
};

// The last branch takes every type not named above it, so a new packet type needs a branch of its
// own or it would go out as a Secret.
template <class T> constexpr Kind kindOf()
{
    if constexpr (std::is_same_v<T, Hello>)
        return Kind::Hello;
    else if constexpr (std::is_same_v<T, Settings>)
        return Kind::Settings;
    else if constexpr (std::is_same_v<T, Inputs>)
        return Kind::Inputs;
    else if constexpr (std::is_same_v<T, Event>)
        return Kind::Event;
    else if constexpr (std::is_same_v<T, Checksum>)
        return Kind::Checksum;
    else if constexpr (std::is_same_v<T, Quit>)
        return Kind::Quit;
    else if constexpr (std::is_same_v<T, Ping>)
        return Kind::Ping;
    else if constexpr (std::is_same_v<T, Pong>)
        return Kind::Pong;
    else if constexpr (std::is_same_v<T, WelcomePart>)
        return Kind::WelcomePart;
    else if constexpr (std::is_same_v<T, Frames>)
        return Kind::Frames;
    else if constexpr (std::is_same_v<T, Watched>)
        return Kind::Watched;
    else if constexpr (std::is_same_v<T, Resumed>)
        return Kind::Resumed;
    else
        return Kind::Secret;
}

void writeHandler(Writer &w, const HandlerEvent &e)
{
    w.u8(std::uint8_t(e.code));
    w.u8(e.flags);
    for (const std::string &s : e.text)
        w.str(s);
}

// A handler as `sender` may cause it: only a match start carries settings.
bool readHandler(Reader &r, Side sender, HandlerEvent &e)
{
    // Reads in the order writeHandler writes. The code is checked by IsMatchCall while still a
    // plain byte, before it becomes an EventCode.
    std::uint8_t code;
    if (!r.u8(code) || !IsMatchCall(code) || !r.u8(e.flags) || !r.str(e.text[0]) ||
        !r.str(e.text[1]) || !r.str(e.text[2]))
        return false;
    e.code = EventCode(code);
    // A Run may use the low four flag bits, so 15 passes and 16 does not. Any other handler must
    // have flags 0 and three empty texts.
    const bool run = e.code == EventCode::Run;
    return MaySend(sender, e.code) && (!run || (e.flags & ~15u) == 0) &&
           (run || (e.flags == 0 && e.text[0].empty() && e.text[1].empty() && e.text[2].empty()));
}

// Red's states and event bit lie in the low byte of a frame's word, Blue's in the high byte. Red
// states 3 with a handler and Blue states 1 make 3 + 32 + 256 = 291.
constexpr std::uint16_t kFrameRedEvent = 1u << 5, kFrameBlueEvent = 1u << 13;

} // namespace

// Throws std::invalid_argument, by way of Writer::str, when a text does not fit; nothing is
// returned then, not even a part of the packet.
std::vector<std::uint8_t> Encode(const Packet &packet)
{
    Writer w;
    std::visit(
        [&w](const auto &p) {
            using T = std::decay_t<decltype(p)>;
            w.u8(std::uint8_t(kindOf<T>()));
            if constexpr (std::is_same_v<T, Hello>) {
                w.u16(p.version);
                w.u8(p.side);
                w.str(p.name);
            } else if constexpr (std::is_same_v<T, Settings>) {
                w.str(p.redName);
                w.str(p.blueName);
                w.str(p.fragLimit);
            } else if constexpr (std::is_same_v<T, Inputs>) {
                w.u32(p.seq);
                w.u32(p.senderFrame);
                // A signed number sent as its byte: -3 travels as 253, and Decode's cast to int8_t
                // makes it -3 again.
                w.u8(std::uint8_t(p.ahead));
                w.u32(p.ack);
                w.u32(p.first);
                w.u8(std::uint8_t(p.entries.size()));
                for (std::uint8_t e : p.entries)
                    w.u8(e);
            } else if constexpr (std::is_same_v<T, Event>) {
                w.u32(p.frame);
                writeHandler(w, p.event);
            } else if constexpr (std::is_same_v<T, WelcomePart>) {
                // No length is written for the bytes, as the part runs to the end of the datagram
                // and Decode takes all that is left.
                w.u8(p.index);
                w.u8(p.count);
                w.bytes(p.bytes);
            } else if constexpr (std::is_same_v<T, Frames>) {
                w.u32(p.first);
                w.u8(std::uint8_t(p.frames.size()));
                for (const FrameEntry &f : p.frames)
                    w.u16(std::uint16_t(
                        (f.red & kEntryStateBits) | (f.redEvent ? kFrameRedEvent : 0) |
                        (f.blue & kEntryStateBits) << 8 | (f.blueEvent ? kFrameBlueEvent : 0)));
                // The handlers follow all the words, frame by frame and Red before Blue. They
                // carry no frame number, so the event bits and this order alone tell Decode where
                // each belongs.
                for (const FrameEntry &f : p.frames)
                    for (const auto *e : {&f.redEvent, &f.blueEvent})
                        if (*e)
                            writeHandler(w, **e);
            } else if constexpr (std::is_same_v<T, Watched> || std::is_same_v<T, Resumed>) {
                w.u32(p.frame);
            } else if constexpr (std::is_same_v<T, Checksum>) {
                w.u32(p.frame);
                w.u64(p.value);
            } else if constexpr (std::is_same_v<T, Quit>) {
                w.u8(std::uint8_t(p.reason));
                w.u32(p.frame);
            } else if constexpr (std::is_same_v<T, Secret>) {
                w.bytes(p.secret);
            } else {
                // Ping and Pong are what remains here, and both carry just a stamp.
                w.u32(p.stamp);
            }
        },
        packet);
    return std::move(w.out);
}

// `sender` is the side the bytes came from, and the rules for Hello, Settings, handlers, welcome
// parts and Frames depend on it. Any failed read or check gives nothing, so a caller never sees a
// packet filled in part.
std::optional<Packet> Decode(std::span<const std::uint8_t> bytes, Side sender)
{
    Reader r(bytes);
    // A packet counts only when it fills the datagram exactly.
    auto whole = [&r](auto p) -> std::optional<Packet> {
        if (!r.atEnd())
            return std::nullopt;
        return Packet(std::move(p));
    };
    std::uint8_t kind;
    if (!r.u8(kind))
        return std::nullopt;
    switch (Kind(kind)) {
    case Kind::Hello: {
        Hello p;
        std::uint8_t side;
        if (!r.u16(p.version) || !r.u8(side) || side != sender || !r.str(p.name))
            return std::nullopt;
        p.side = Side(side);
        return whole(std::move(p));
    }
    case Kind::Settings: {
        Settings p;
        if (sender != Red || !r.str(p.redName) || !r.str(p.blueName) || !r.str(p.fragLimit))
            return std::nullopt;
        return whole(std::move(p));
    }
    case Kind::Inputs: {
        Inputs p;
        std::uint8_t n, ahead;
        // The entries cover frames `first` to `first` + n - 1 and may be none. They may not reach
        // past kMaxFrame, nor further than kMaxEntries beyond the frame the sender says it is at.
        if (!r.u32(p.seq) || !r.frame(p.senderFrame) || !r.u8(ahead) || !r.frame(p.ack) ||
            !r.frame(p.first) || !r.u8(n) || n > kMaxEntries || !r.bytes(p.entries, n) ||
            p.first + n > kMaxFrame || p.first + n > p.senderFrame + std::uint32_t(kMaxEntries))
            return std::nullopt;
        // An unknown bit refuses the whole packet instead of being masked away.
        for (std::uint8_t e : p.entries)
            if ((e & ~(kEntryStateBits | kEntryHasEvent)) != 0)
                return std::nullopt;
        p.ahead = std::int8_t(ahead);
        return whole(std::move(p));
    }
    case Kind::Event: {
        Event p;
        if (!r.frame(p.frame) || !readHandler(r, sender, p.event))
            return std::nullopt;
        return whole(std::move(p));
    }
    case Kind::WelcomePart: {
        // Only the host welcomes; the parts' sizes are checked where they are joined.
        WelcomePart p;
        // With `count` at least 1 and `index` below it, WelcomeReader gets a slot that exists. An
        // empty part is refused too.
        if (sender != Red || !r.u8(p.index) || !r.u8(p.count) || p.count == 0 ||
            p.count > kMaxWelcomeParts || p.index >= p.count || r.left() == 0 ||
            r.left() > std::size_t(kWelcomePartBytes) || !r.bytes(p.bytes, r.left()))
            return std::nullopt;
        return whole(std::move(p));
    }
    case Kind::Frames: {
        Frames p;
        std::uint8_t n;
        if (sender != Red || !r.frame(p.first) || !r.u8(n) || n == 0 || n > kMaxEntries ||
            p.first + n > kMaxFrame)
            return std::nullopt;
        p.frames.resize(n);
        // First pass: the words. An event bit makes an empty handler here as a mark, which the
        // second pass fills.
        for (FrameEntry &f : p.frames) {
            std::uint16_t bits;
            if (!r.u16(bits) || (bits & ~(kEntryStateBits | kFrameRedEvent | kEntryStateBits << 8 |
                                          kFrameBlueEvent)) != 0)
                return std::nullopt;
            f.red = std::uint8_t(bits & kEntryStateBits);
            f.blue = std::uint8_t((bits >> 8) & kEntryStateBits);
            if (bits & kFrameRedEvent)
                f.redEvent.emplace();
            if (bits & kFrameBlueEvent)
                f.blueEvent.emplace();
        }
        // Each handler is checked as its own side's, although the host sends them all: a Run in
        // Blue's place is refused.
        for (FrameEntry &f : p.frames) {
            if (f.redEvent && !readHandler(r, Red, *f.redEvent))
                return std::nullopt;
            if (f.blueEvent && !readHandler(r, Blue, *f.blueEvent))
                return std::nullopt;
        }
        return whole(std::move(p));
    }
    case Kind::Watched: {
        Watched p;
        if (!r.frame(p.frame))
            return std::nullopt;
        return whole(p);
    }
    case Kind::Resumed: {
        Resumed p;
        if (!r.frame(p.frame))
            return std::nullopt;
        return whole(p);
    }
    case Kind::Secret: {
        Secret p;
        if (!r.bytes(p.secret))
            return std::nullopt;
        return whole(p);
    }
    case Kind::Checksum: {
        Checksum p;
        if (!r.frame(p.frame) || !r.u64(p.value))
            return std::nullopt;
        return whole(p);
    }
    case Kind::Quit: {
        Quit p;
        std::uint8_t reason;
        // Checked before the cast, so QuitReason is never made from 0 or from a number past the
        // last reason.
        if (!r.u8(reason) || reason < 1 || reason > kQuitReasonLast || !r.frame(p.frame))
            return std::nullopt;
        p.reason = QuitReason(reason);
        return whole(p);
    }
    case Kind::Ping: {
        Ping p;
        if (!r.u32(p.stamp))
            return std::nullopt;
        return whole(p);
    }
    case Kind::Pong: {
        Pong p;
        if (!r.u32(p.stamp))
            return std::nullopt;
        return whole(p);
    }
    }
    // Reached by a kind byte that matches no case.
    return std::nullopt;
}

// Gives an empty list when the Welcome needs more than kMaxWelcomeParts parts, which the caller
// must take as a failure. Otherwise there is at least one part, since the fields before the state
// take 17 bytes.
std::vector<WelcomePart> SplitWelcome(const Welcome &welcome)
{
    Writer w;
    w.u32(welcome.frame);
    w.u32(welcome.traceFrames);
    w.u8(welcome.view);
    w.u64(welcome.checksum);
    w.bytes(welcome.state);
    // Rounds up: were a part 1000 bytes, 2500 bytes would make 3 parts of 1000, 1000 and 500.
    const std::size_t count = (w.out.size() + kWelcomePartBytes - 1) / kWelcomePartBytes;
    std::vector<WelcomePart> parts;
    if (count > std::size_t(kMaxWelcomeParts))
        return parts;
    for (std::size_t i = 0; i < count; ++i) {
        const auto from = w.out.begin() + std::ptrdiff_t(i * kWelcomePartBytes);
        const auto to = i + 1 == count ? w.out.end() : from + kWelcomePartBytes;
        parts.push_back({std::uint8_t(i), std::uint8_t(count), {from, to}});
    }
    return parts;
}

// Collects parts in any order and gives the Welcome with the one that completes it. With three
// parts, 0 and then 2 give nothing, and 1 gives the whole.
std::optional<Welcome> WelcomeReader::Take(const WelcomePart &part)
{
    // Another count, or other bytes in a slot already filled, means a different Welcome, so the
    // old parts are thrown away rather than mixed with it. The same part come twice changes
    // nothing.
    if (part.count != count_ || part.index >= parts_.size() ||
        (parts_[part.index] && *parts_[part.index] != part.bytes)) {
        count_ = part.count;
        parts_.assign(part.count, std::nullopt);
    }
    // Still needed after the restart above, for a part whose index is not below its own count.
    if (part.index >= parts_.size())
        return std::nullopt;
    parts_[part.index] = part.bytes;
    // Every part but the last is full: a short one in the middle is not ours.
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (!parts_[i] || (i + 1 < parts_.size() && parts_[i]->size() != kWelcomePartBytes))
            return std::nullopt;
    std::vector<std::uint8_t> all;
    for (const auto &p : parts_)
        all.insert(all.end(), p->begin(), p->end());
    // Cleared before the fields are read, so the reader is ready for another Welcome even when
    // this one turns out malformed.
    count_ = 0;
    parts_.clear();
    Reader r(all);
    Welcome w;
    // Same order as in SplitWelcome. The state has no length of its own and is whatever remains.
    if (!r.frame(w.frame) || !r.u32(w.traceFrames) || !r.u8(w.view) || !r.u64(w.checksum) ||
        !r.bytes(w.state, r.left()))
        return std::nullopt;
    return w;
}

} // namespace net
