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
//   WelcomePart  index u8, count u8 (1 to kMaxWelcomeParts), then 1 to kWelcomePartBytes bytes
//             (host to a process joining a running match, reliable): the parts of a Welcome
//   Frames    first u32, count u8 (1 to kMaxEntries), then `count` entries u16
//             (red's five bits, bit 5 red's handler, blue's five at bit 8, bit 13 blue's
//             handler), then each handler in frame order, red's first: code u8, flags u8,
//             three str                             (host to a watcher, reliable, in order)
//   Watched   frame u32: a watcher has run the frames below this one
//   Resumed   frame u32: a peer's new process took the Welcome of this frame (reliable)
//   Secret    kSecretBytes bytes: the host's gift to its guest at its join, and what the
//             guest's new program shows first to come back (reliable; the link's own)
//   str: length u8 (at most kMaxText), then that many bytes of UTF-8 without control characters
//
// A Welcome, whole: frame u32, trace frames u32, view u8, checksum u64, then the match
// as it stood when that frame began (the rest of the bytes; see MatchWire).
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

inline constexpr std::uint16_t kProtocolVersion = 3;
inline constexpr std::uint16_t kDefaultPort = 27960;
inline constexpr int kMaxText = 64;    // bytes of one string
inline constexpr int kMaxEntries = 32; // input frames in one packet
inline constexpr std::uint32_t kMaxFrame = 0x7fff'ffff;
inline constexpr int kWelcomePartBytes = 1024;
inline constexpr int kMaxWelcomeParts = 64; // a match of 64 KB at most
inline constexpr std::size_t kSecretBytes = 16;
using RejoinSecret = std::array<std::uint8_t, kSecretBytes>;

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

// One confirmed frame as a watcher gets it.
struct FrameEntry {
    std::uint8_t red = 0, blue = 0; // each side's five state bits
    std::optional<HandlerEvent> redEvent, blueEvent;
    bool operator==(const FrameEntry &) const = default;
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

struct WelcomePart {
    std::uint8_t index = 0, count = 1;
    std::vector<std::uint8_t> bytes;
    bool operator==(const WelcomePart &) const = default;
};
// Confirmed frames for a watcher: both sides' states and handlers.
struct Frames {
    std::uint32_t first = 0;
    std::vector<FrameEntry> frames;
    bool operator==(const Frames &) const = default;
};
struct Watched {
    std::uint32_t frame = 0;
    bool operator==(const Watched &) const = default;
};

struct Resumed {
    std::uint32_t frame = 0;
    bool operator==(const Resumed &) const = default;
};

struct Secret {
    RejoinSecret secret{};
    bool operator==(const Secret &) const = default;
};

using Packet = std::variant<Hello, Settings, Inputs, Event, Checksum, Quit, Ping, Pong, WelcomePart,
                            Frames, Watched, Resumed, Secret>;

enum class Kind : std::uint8_t {
    Hello = 1,
    Settings,
    Inputs,
    Event,
    Checksum,
    Quit,
    Ping,
    Pong,
    WelcomePart,
    Frames,
    Watched,
    Resumed,
    Secret
};

// What a process joining a running match is given to start from: the match as
// it stood when `frame` began, every input before it final.
struct Welcome {
    std::uint32_t frame = 0;
    std::uint32_t traceFrames = 0; // frames the match's trace holds before `frame`
    std::uint8_t view = 0;         // the window's own state: see MatchView
    std::uint64_t checksum = 0;    // of the match in `state`
    std::vector<std::uint8_t> state;
    bool operator==(const Welcome &) const = default;
};
// The parts a Welcome travels in; empty when it is larger than kMaxWelcomeParts.
std::vector<WelcomePart> SplitWelcome(const Welcome &welcome);

// Gathers a Welcome's parts in any order; a part that does not fit the ones
// before (another count, an index out of range, a repeat that differs) starts afresh.
class WelcomeReader
{
  public:
    // The whole Welcome once the last part came and it reads well.
    std::optional<Welcome> Take(const WelcomePart &part);

  private:
    std::uint8_t count_ = 0;
    std::vector<std::optional<std::vector<std::uint8_t>>> parts_;
};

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
