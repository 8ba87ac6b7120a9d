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
constexpr std::array<int, 5> wireStates(Side side)
{
    return OwnStates(SideOf(side == Red));
}
} // namespace

TDXInputStates SideMask(Side side)
{
    return OwnStateSet(SideOf(side == Red));
}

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
    bool frame(std::uint32_t &v) { return u32(v) && v <= kMaxFrame; }
    bool str(std::string &s) { return text(s, kMaxText, wire::TextForm::Utf8); }
};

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
    else
        return Kind::Pong;
}

} // namespace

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
                w.u8(std::uint8_t(p.ahead));
                w.u32(p.ack);
                w.u32(p.first);
                w.u8(std::uint8_t(p.entries.size()));
                for (std::uint8_t e : p.entries)
                    w.u8(e);
            } else if constexpr (std::is_same_v<T, Event>) {
                w.u32(p.frame);
                w.u8(std::uint8_t(p.event.code));
                w.u8(p.event.flags);
                for (const std::string &s : p.event.text)
                    w.str(s);
            } else if constexpr (std::is_same_v<T, Checksum>) {
                w.u32(p.frame);
                w.u64(p.value);
            } else if constexpr (std::is_same_v<T, Quit>) {
                w.u8(std::uint8_t(p.reason));
                w.u32(p.frame);
            } else {
                w.u32(p.stamp);
            }
        },
        packet);
    return std::move(w.out);
}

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
        if (!r.u32(p.seq) || !r.frame(p.senderFrame) || !r.u8(ahead) || !r.frame(p.ack) ||
            !r.frame(p.first) || !r.u8(n) || n > kMaxEntries || !r.bytes(p.entries, n) ||
            p.first + n > kMaxFrame || p.first + n > p.senderFrame + std::uint32_t(kMaxEntries))
            return std::nullopt;
        for (std::uint8_t e : p.entries)
            if ((e & ~(kEntryStateBits | kEntryHasEvent)) != 0)
                return std::nullopt;
        p.ahead = std::int8_t(ahead);
        return whole(std::move(p));
    }
    case Kind::Event: {
        Event p;
        std::uint8_t code;
        if (!r.frame(p.frame) || !r.u8(code) || !IsMatchCall(code) || !r.u8(p.event.flags) ||
            !r.str(p.event.text[0]) || !r.str(p.event.text[1]) || !r.str(p.event.text[2]))
            return std::nullopt;
        p.event.code = EventCode(code);
        // Only a match start carries settings; every other handler carries nothing.
        const bool run = p.event.code == EventCode::Run;
        if (!MaySend(sender, p.event.code) || (run && (p.event.flags & ~15u) != 0) ||
            (!run && (p.event.flags != 0 || !p.event.text[0].empty() || !p.event.text[1].empty() ||
                      !p.event.text[2].empty())))
            return std::nullopt;
        return whole(std::move(p));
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
    return std::nullopt;
}

} // namespace net
