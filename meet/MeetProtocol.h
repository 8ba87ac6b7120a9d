#pragma once
// What the game and the meeting server say to each other over UDP, and the one
// place where a datagram becomes a message. Both ends trust nothing: every size,
// kind, code letter and string is checked, and anything else is refused.
//
// Every message starts with 'K' 'M', the version byte and the kind byte; numbers
// are little-endian; an address is IPv4, its four bytes as written (1.2.3.4 is
// 1, 2, 3, 4), then the port u16.
//   Probe       28 zero bytes                                   (to the server)
//   Challenge   cookie[16]                                      (to the asker)
//   Register    cookie[16], local address                       (host)
//   Registered  code[8], lifetime s u16, public address         (to the host)
//   Lookup      cookie[16], code[8], local address, watch u8    (guest or watcher)
//   Matched     code[8], role u8, own public address, peer public address, peer local address,
//               relay address, relay user str, relay password str, relay lifetime s u16
//   Refused     reason u8
//   Unregister  cookie[16], code[8]                             (host)
//   str: length u8 (at most kMeetMaxText), then that many printable ASCII bytes
//
// An asker proves that it receives at its address by echoing the cookie of a
// Challenge; until then the server sends nothing larger than what it got.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace meet
{

inline constexpr std::uint8_t kMeetVersion = 1;
inline constexpr std::uint16_t kMeetDefaultPort = 27961;
inline constexpr int kMeetMaxText = 64;
inline constexpr int kCookieSize = 16;
inline constexpr int kCodeSize = 8;
// Far above any message; a datagram longer than this is refused unread.
inline constexpr std::size_t kMeetMaxDatagram = 512;

// The letters of a match code: no 0/O, no 1/I/L, so that it reads aloud and
// copies by hand without doubt. 31 letters in 8 places: about 8.5e11 codes.
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
using Code = std::array<char, kCodeSize>;
using Cookie = std::array<std::uint8_t, kCookieSize>;

// What a player typed as a code: case, spaces and dashes do not matter. Nothing
// for anything else, so a typo is told and never looked up.
std::optional<Code> ParseCode(std::string_view typed);
// The code as it is shown and read aloud: "ABCD-EFGH".
std::string ShowCode(const Code &code);

struct Endpoint {
    std::uint32_t address = 0; // 1.2.3.4 is 0x01020304 (convert at the socket)
    std::uint16_t port = 0;    // host byte order
    bool operator==(const Endpoint &) const = default;
    auto operator<=>(const Endpoint &) const = default;
};
std::string ShowEndpoint(const Endpoint &endpoint);
// "1.2.3.4" or "1.2.3.4:PORT" (numbers only: nothing here asks a name server).
std::optional<Endpoint> ParseEndpoint(std::string_view text, std::uint16_t defaultPort);

struct Probe {
    bool operator==(const Probe &) const = default;
};
struct Challenge {
    Cookie cookie{};
    bool operator==(const Challenge &) const = default;
};
struct Register {
    Cookie cookie{};
    Endpoint local;
    bool operator==(const Register &) const = default;
};
struct Registered {
    Code code{};
    std::uint16_t lifetimeS = 0; // register again before this runs out
    Endpoint seenAs;             // the host's address as the server sees it
    bool operator==(const Registered &) const = default;
};
struct Lookup {
    Cookie cookie{};
    Code code{};
    Endpoint local;
    bool watch = false;
    bool operator==(const Lookup &) const = default;
};
// Who the peer is for the one told.
enum class Role : std::uint8_t { Guest = 1, Host = 2, Watcher = 3 };
inline constexpr std::uint8_t kRoleLast = 3;
struct Matched {
    Code code{};
    Role peerRole = Role::Guest;
    Endpoint seenAs; // the one told, as the server sees it: the same as the peer's means one home
    Endpoint peerPublic, peerLocal;
    // A TURN relay and its credentials for this match; address 0 when the server has none.
    Endpoint relay;
    std::string relayUser, relayPassword;
    std::uint16_t relayLifetimeS = 0;
    bool operator==(const Matched &) const = default;
};
// WatchersFull: the code has as many watchers coming in as a match takes.
enum class Reason : std::uint8_t { NotFound = 1, Full = 2, TooMany = 3, WatchersFull = 4 };
inline constexpr std::uint8_t kReasonLast = 4;
struct Refused {
    Reason reason = Reason::NotFound;
    bool operator==(const Refused &) const = default;
};
struct Unregister {
    Cookie cookie{};
    Code code{};
    bool operator==(const Unregister &) const = default;
};

using Message =
    std::variant<Probe, Challenge, Register, Registered, Lookup, Matched, Refused, Unregister>;
enum class Kind : std::uint8_t {
    Probe = 1,
    Challenge,
    Register,
    Registered,
    Lookup,
    Matched,
    Refused,
    Unregister
};

std::vector<std::uint8_t> Encode(const Message &message);
// Nothing for anything that is not exactly one well-formed message.
std::optional<Message> Decode(std::span<const std::uint8_t> bytes);
// Whether a datagram could be ours at all, by its first bytes: the game's socket
// carries ENet's and the relay's traffic too.
bool LooksLikeMeet(std::span<const std::uint8_t> bytes);

} // namespace meet
