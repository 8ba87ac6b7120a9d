#pragma once
// The link and the session of a net match, pumped together. Each tick takes what
// the link received into the session, runs the frames that are due (one each
// 10 ms; a frame waiting for the other's input keeps its time, and a peer that
// fell behind catches up at most four frames a tick, up to 200 ms back), sends
// what the session has to say and notices the end of the match. It knows nothing
// of a window: this side's input for each frame and what follows a frame come
// from its Peer.
#include "net/EnetLink.h"
#include "net/FramePace.h"
#include "net/Meeting.h"
#include "net/PortMapper.h"
#include "net/RejoinKey.h"
#include "net/RollbackSession.h"
#include "net/TurnShim.h"
#include "net/WatchSession.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace net
{

struct PumpOptions {
    bool host = false;
    std::uint16_t port = kDefaultPort; // host: listens here; guest: calls here
    std::string address;               // guest
    int delay = -1; // frames between a key and its frame; -1: chosen from the link
    // --meet: the meeting server's HOST and port; empty for none. A host then
    // registers for a code, a guest with `code` asks for the host by it.
    std::string meetHost;
    std::uint16_t meetPort = meet::kMeetDefaultPort;
    std::optional<meet::Code> code;
    // A host asks its home router to forward its port while it hosts.
    bool mapPort = false;
    PortMapper::Router mapRouter; // the default gateway, or a test's own router
    // Watches the match of the host at `address` and `port`, or (with `code`
    // and a meeting server) of the host the server names.
    bool watch = false;
};

// How a match ended, for this side to word it.
struct PumpEnd {
    enum class Why {
        Left,       // this side left (a scripted peer whose script is played)
        NoLink,     // the link closed before the match began: `detail` says why
        SessionEnd, // the session ended it (the peer left, a desync, ...): `detail`
        LinkClosed, // the link closed during the match: `detail`
        Meeting,    // the meeting server could not bring the peers together
    };
    Why why = Why::Left;
    int exitCode = 0; // 0 when a player left, 1 when the link failed, 3 on a desync
    std::string detail;
    Meeting::Failure meeting = Meeting::Failure::None;
    EnetLink::CloseReason linkClosed = EnetLink::CloseReason::None; // NoLink, LinkClosed
};

class NetPump
{
  public:
    // What the pump asks of this side of the match.
    class Peer
    {
      public:
        virtual ~Peer() = default;
        // The link is up and the session made; this side's hello is on its way.
        virtual void Started() = 0;
        // Before each step with `newFrame` false (what it returns is not used);
        // then, with `newFrame` true, this side's states for each frame the
        // step takes its input for (none after a wait, two when the delay grows).
        virtual TDXInputStates BeforeStep(bool newFrame, std::uint64_t nowMs) = 0;
        // Whether this side's next frame has no input yet (a script waiting for
        // a handler to run): the match waits there.
        virtual bool HoldsFrame() { return false; }
        // After each step; false when this side leaves the match now.
        virtual bool AfterStep(std::uint64_t nowMs) = 0;
        // The host let a silent caller go and waits for another player.
        virtual void WaitingAgain() = 0;
        // The meeting server gave this host its match code.
        virtual void CodeGiven(const meet::Code &code) = 0;
        // The match is over (not called when this side closes the pump).
        virtual void Over(const PumpEnd &end) = 0;

        // Joining a running match (a watcher, a guest's program come back): what
        // the window shows beside the match (MatchView), and the frames its trace
        // holds, for a Welcome the host gives; and the Welcome taken, the match
        // restored from it.
        virtual std::uint8_t View() const { return 0; }
        virtual std::uint32_t TraceFrames() const { return 0; }
        virtual void Joined(const Welcome &welcome) { (void)welcome; }
    };

    NetPump(RollbackGame &game, PumpOptions options, Peer &peer);
    ~NetPump();

    enum class Opened { Yes, NoMeetingServer, NoLink };
    // Opens the link (listens, calls, or asks the meeting server); `error` says
    // why when it cannot.
    Opened Open(std::string &error);
    bool Meets() const { return meeting_.has_value(); }
    // Whether the match runs through the relay, and the relay's shim (nullptr when none).
    bool Relayed() const { return relayed_; }
    const TurnShim *Shim() const { return shim_.get(); }
    // The port the home router forwards to this host, once it said.
    std::optional<PortMapper::Mapping> Forwarded() const;
    // How long a direct call may take before the relay is tried (by a guest
    // that called, by a host that was called).
    static constexpr std::uint64_t kPunchWaitMs = 1500;
    // A guest whose call is unanswered asks the server again this often, for
    // a relay the host may have taken.
    static constexpr std::uint64_t kLookAgainMs = 1000;
    // One round of the pump; call it often (every millisecond or so).
    void Tick();
    // This side ends the match: the peer is told, and the link says goodbye.
    void Close();
    bool IsOver() const { return over_; }

    // A handler of this side, sent with the next frame that takes input (one a
    // frame); false when too many wait already.
    bool Share(HandlerEvent event);
    // This side's choices for the other peer, sent when they change: the host's
    // names and frag limit, the guest's own name.
    void Offer(const Settings &settings);
    void OfferName(const std::string &name);

    const PumpOptions &Options() const { return options_; }
    Side LocalSide() const { return options_.host ? Red : Blue; }
    std::uint16_t Port() const;
    // The session once the link is up; nullptr before.
    const RollbackSession *Session() const { return session_.get(); }
    RollbackSession *Session() { return session_.get(); }
    // A watcher's session once the link is up; nullptr before and for players.
    const WatchSession *Watching() const { return watching_.get(); }
    // The watchers the host feeds now.
    std::size_t WatcherCount() const { return feeds_.size(); }
    // A watcher that has not run the frames this far behind the host's confirmed
    // ones is let go: its queue stays bounded and it never slows the players.
    static constexpr std::int64_t kMostWatcherLag = 1000;

  private:
    std::uint64_t now() const;
    void start();
    void runDueSteps(std::uint64_t nowMs);
    RollbackSession::Tick step(std::uint64_t nowMs);
    void sendOutgoing();
    void checkEnd(std::uint64_t nowMs);
    void meetStep(std::uint64_t nowMs);
    // A peer whose call has not got through takes the relay the server offered.
    void openRelay();
    // A guest's relay takes the host's own relay as a peer, to call it there
    // when the call to the host's home stays unanswered; callRelay makes a
    // guest's call through its relay to the shim's port for one peer.
    void callThroughRelay(const meet::Endpoint &hostRelay);
    void callRelay(std::uint16_t shimPort, std::uint64_t nowMs);
    void relayStep(std::uint64_t nowMs);
    // The session started: whether the other peer came through the relay (the
    // relay's attempt goes when it did not).
    void relayAtStart();
    // Whether the relay may still get the call through (the direct call may have failed).
    bool relayTrying() const;
    void over(PumpEnd end);
    // Says once where the router forwards this host's port from.
    void tellForwarded();
    // The host's watchers and a returning guest; a watcher's own round.
    void feedWatchers();
    void welcomeReturningGuest();
    // A guest keeps the secret its host gave it while the match lasts.
    void keepSecret(std::uint64_t nowMs);
    std::string rejoinPlace() const;
    std::optional<Welcome> welcomeNow() const;
    void takeWelcome(const WelcomePart &part, std::uint64_t nowMs);
    void watchTick(std::uint64_t nowMs);
    // A watcher by code: asks the server for the host, then calls it there.
    void watchMeetStep(std::uint64_t nowMs);
    SessionOptions sessionOptions() const;

    // The game as the session runs it, keeping the confirmed frames the host's
    // watchers are still to be sent.
    class Feed : public RollbackGame
    {
      public:
        explicit Feed(RollbackGame &game) : game_(game) {}
        std::any Save() const override { return game_.Save(); }
        void Restore(const std::any &s) override { game_.Restore(s); }
        std::uint64_t Checksum(const std::any &s) const override { return game_.Checksum(s); }
        void Advance(const FrameInput &input, bool draw) override { game_.Advance(input, draw); }
        void Confirmed(std::int64_t frame, const FrameInput &input) override;
        std::vector<std::uint8_t> EncodeState(const std::any &s) const override
        {
            return game_.EncodeState(s);
        }
        std::optional<std::any> DecodeState(std::span<const std::uint8_t> bytes) const override
        {
            return game_.DecodeState(bytes);
        }
        std::deque<FrameEntry> frames; // confirmed, from `base` on
        std::int64_t base = 0;
        bool keep = false;

      private:
        RollbackGame &game_;
    };
    struct Watcher {
        std::int64_t next = -1;   // the next frame to send it; -1: not welcomed yet
        std::int64_t watched = 0; // it has run the frames below this one
    };

    RollbackGame &game_;
    PumpOptions options_;
    Peer &peer_;
    std::unique_ptr<EnetLink> link_;
    std::optional<Meeting> meeting_;
    bool codeGiven_ = false;
    std::optional<std::uint64_t> calledMs_;    // when a guest (a watcher) by code called the host
    std::optional<std::uint64_t> guestToldMs_; // when a host was told of its guest
    std::optional<meet::Endpoint> peerOther_;  // the other peer's other address first told
    std::uint64_t lookedAgainMs_ = 0;
    bool relayAnnounced_ = false;
    std::unique_ptr<TurnShim> shim_;
    std::unique_ptr<PortMapper> mapper_;
    bool mappingTold_ = false;
    std::unique_ptr<EnetLink> relayLink_;        // ENet through the shim, until it is the link
    std::uint16_t relayCalls_ = 0;               // the shim's port a guest's relayLink_ calls
    std::uint64_t relayCalledMs_ = 0;            // since when
    std::optional<std::uint16_t> hostRelayPath_; // the shim's port for the host's own relay
    bool relayed_ = false;
    std::unique_ptr<RollbackSession> session_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    FramePace pace_;
    bool inTick_ = false, over_ = false;
    std::deque<HandlerEvent> pending_;
    std::optional<Settings> sentSettings_;
    std::optional<std::string> sentName_;

    Feed feed_;
    std::map<std::uint32_t, Watcher> feeds_;     // by the link's watcher id
    std::map<std::int64_t, std::uint64_t> sums_; // the session's checksums, for watchers
    int guestReturns_ = 0;
    bool welcomeDue_ = false; // the returning guest is to be welcomed
    WelcomeReader welcomeReader_;
    std::optional<RejoinKey> rejoinKey_; // a player guest's
    std::optional<RejoinSecret> presented_, kept_;
    std::uint64_t keyRefreshedMs_ = 0;
    std::unique_ptr<WatchSession> watching_;
    bool joined_ = false; // a watcher was given its Welcome
};

} // namespace net
