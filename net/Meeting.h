#pragma once
// One peer's side of meeting the other through a meeting server: the host
// registers and keeps its code alive, a guest looks the code up; once the server
// has told each of them the other's addresses, both send to each other at once,
// which opens the way through their routers (each router then holds a mapping
// for the other peer's address, so the other's packets come in).
//
// No socket here: Step says what to send (from the match's own socket), Receive
// takes what came. Only the server's own address is listened to, and what it
// says is checked like anything else from the network. Every wait is bounded.
#include "meet/MeetProtocol.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace net
{

class Meeting
{
  public:
    enum class Failure { None, NoAnswer, NotFound, Full, TooMany, WatchersFull };
    struct Datagram {
        meet::Endpoint to;
        std::vector<std::uint8_t> bytes;
    };

    // `local`: this peer's own address in its home, for a peer in the same one.
    static Meeting Host(const meet::Endpoint &server, const meet::Endpoint &local);
    static Meeting Guest(const meet::Endpoint &server, const meet::Code &code,
                         const meet::Endpoint &local, bool watch = false);

    std::vector<Datagram> Step(std::uint64_t nowMs);
    void Receive(const meet::Endpoint &from, std::span<const std::uint8_t> bytes,
                 std::uint64_t nowMs);
    // A peer that found no way through its router and took a relay tells the
    // other, through the server, the relay's address as its other address: a
    // guest by looking up again (the host then punches it too), a host by
    // registering again (a guest that looks again then calls it).
    void AnnounceOther(const meet::Endpoint &other);
    // A guest whose call is unanswered asks the server again, for what the
    // host may have announced since.
    void LookAgain();
    // Said to the server when the host stops, so the code goes at once.
    std::optional<Datagram> Leave() const;

    Failure Failed() const { return failure_; }
    // The host's code, once the server gave one.
    const std::optional<meet::Code> &Code() const { return code_; }
    // A guest's: where to call the host, once the server said.
    const std::optional<meet::Endpoint> &CallAt() const { return callAt_; }
    // The latest player the server told of (a guest's host, a host's guest),
    // with the relay it offers.
    const std::optional<meet::Matched> &Peer() const { return peer_; }
    // A host's latest watcher the server told of.
    const std::optional<meet::Matched> &Watcher() const { return watcher_; }

    // Retries of one request, and how long the server may stay silent.
    static constexpr std::uint64_t kRetryMs = 500, kGiveUpMs = 8000;
    // Punches a second for a while after a meeting, to each address of the peer.
    static constexpr std::uint64_t kPunchEveryMs = 100, kPunchForMs = 10'000;
    static constexpr std::size_t kMaxPunched = 8;

  private:
    Meeting(const meet::Endpoint &server, const meet::Endpoint &local, bool host);
    std::vector<std::uint8_t> request() const;
    void matched(const meet::Matched &m, std::uint64_t nowMs);

    meet::Endpoint server_, local_;
    bool host_;
    bool watch_ = false;
    meet::Code wanted_{}; // a guest's code to look up
    std::optional<meet::Cookie> cookie_;
    std::optional<meet::Code> code_;
    std::optional<meet::Endpoint> callAt_;
    std::optional<meet::Matched> peer_, watcher_;
    Failure failure_ = Failure::None;
    bool done_ = false;                  // a guest that was told, or a failure
    std::uint64_t askedMs_ = 0;          // when the latest request went out
    std::optional<std::uint64_t> since_; // first request not yet answered
    std::uint64_t refreshAtMs_ = 0;      // a registered host asks again then
    struct Punch {
        meet::Endpoint to;
        std::uint64_t untilMs, nextMs;
    };
    std::vector<Punch> punches_;
};

// The datagram a peer punches with: ours by its first bytes, so the other end's
// socket takes it aside, yet no message, so it asks for nothing.
std::vector<std::uint8_t> PunchDatagram();

} // namespace net
