#pragma once
// What two peers of a net match say to each other, and the one place where a
// datagram becomes a packet. Decoding trusts nothing: sizes, kinds, frame numbers,
// string lengths and input bits are all checked, and anything else is refused.
//
// Every packet starts with the kind byte; numbers are little-endian.
//   Hello     version u16, side u8, name str
//   Settings  red name str, blue name str, frag limit str        (host to guest)
//   Inputs    seq u32, sender frame u32, ahead i8, ack u32, first u32,
//             count u8 (0 to 32), then `count` entries u8
//             entry: the sender side's five state bits, then bit 5 "this frame has an event"
//   Event     frame u32, code u8, flags u8, three str                (reliable)
//   Checksum  frame u32, value u64
//   Quit      reason u8, frame u32
//   Ping      stamp u32;  Pong  stamp u32
//   str: length u8 (at most kMaxText), then that many bytes of UTF-8 without control characters
#include "core/MatchCalls.h"
#include "platform/InputDevice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace net
{

inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::uint16_t kDefaultPort = 27960;
inline constexpr int kMaxText = 64;    // bytes of one string
inline constexpr int kMaxEntries = 32; // input frames in one packet
inline constexpr std::uint32_t kMaxFrame = 0x7fff'ffff;

// The host plays red, the guest blue.
enum Side : std::uint8_t { Red = 0, Blue = 1 };
inline Side Other(Side s)
{
    return s == Red ? Blue : Red;
}

// The input states each side owns, in the order of their five bits on the wire:
// the sides table's (core/Sides.h). No other state is read by the game.
TDXInputStates SideMask(Side side);
// A side's states as the five bits of an entry, and back.
std::uint8_t PackStates(Side side, const TDXInputStates &states);
TDXInputStates UnpackStates(Side side, std::uint8_t bits);
inline constexpr std::uint8_t kEntryStateBits = 0x1f;
inline constexpr std::uint8_t kEntryHasEvent = 0x20;

// The handlers that change the match (the match's calls); each runs on both
// peers at one frame.
using EventCode = MatchCall;

struct HandlerEvent {
    EventCode code = EventCode::Escape;
    std::uint8_t flags =
        0; // Run: bit 0 red plays, bit 1 blue plays, bits 2 and 3 the computer steers red, blue
    std::array<std::string, 3> text; // Run: frag limit, red name, blue name
    bool operator==(const HandlerEvent &) const = default;
};

enum class QuitReason : std::uint8_t { Left = 1, Desync = 2, Refused = 3, Broken = 4 };
inline constexpr std::uint8_t kQuitReasonLast = 4;

struct Hello {
    std::uint16_t version = kProtocolVersion;
    Side side = Red;
    std::string name;
    bool operator==(const Hello &) const = default;
};
struct Settings {
    std::string redName, blueName, fragLimit;
    bool operator==(const Settings &) const = default;
};
struct Inputs {
    std::uint32_t seq = 0;         // counts the sender's input packets, for the loss figure
    std::uint32_t senderFrame = 0; // the frame the sender runs next, for time sync
    std::int8_t ahead = 0;         // the sender's own estimate of its lead, in quarter frames
    std::uint32_t ack = 0;         // the receiver's frames the sender holds, all below this one
    std::uint32_t first = 0;       // frame of entries[0]
    std::vector<std::uint8_t> entries;
    bool operator==(const Inputs &) const = default;
};
struct Event {
    std::uint32_t frame = 0;
    HandlerEvent event;
    bool operator==(const Event &) const = default;
};
struct Checksum {
    std::uint32_t frame = 0;
    std::uint64_t value = 0;
    bool operator==(const Checksum &) const = default;
};
struct Quit {
    QuitReason reason = QuitReason::Left;
    std::uint32_t frame = 0;
    bool operator==(const Quit &) const = default;
};
struct Ping {
    std::uint32_t stamp = 0;
    bool operator==(const Ping &) const = default;
};
struct Pong {
    std::uint32_t stamp = 0;
    bool operator==(const Pong &) const = default;
};

using Packet = std::variant<Hello, Settings, Inputs, Event, Checksum, Quit, Ping, Pong>;

enum class Kind : std::uint8_t { Hello = 1, Settings, Inputs, Event, Checksum, Quit, Ping, Pong };

// Whether a text can travel whole: at most kMaxText bytes of UTF-8 without a
// control character. Where a player types a text that goes to the peer, this is
// the limit; the wire never cuts one.
bool FitsWire(const std::string &text);
bool FitsWire(const HandlerEvent &event);

// Throws std::invalid_argument for a text that does not fit the wire.
std::vector<std::uint8_t> Encode(const Packet &packet);

// Reads one datagram from the peer that plays `sender`. Nothing for anything that
// is not exactly one well-formed packet: a wrong size, kind or number, a frame
// past kMaxFrame, a string that is too long or not UTF-8, input bits outside the
// sender's side or an event that only the other side may send.
std::optional<Packet> Decode(std::span<const std::uint8_t> bytes, Side sender);

// Whether `side` may cause this handler: a match is started by the host only.
bool MaySend(Side side, EventCode code);

} // namespace net
