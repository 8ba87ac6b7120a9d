#pragma once
// A net match with rollback over any deterministic game.
//
// Each peer runs one frame a tick. Its own side's input goes into the frame at
// once (or `delay` frames later); the other side's input is predicted as "the
// same as its last known frame, no handler". When the real input arrives and
// differs, the session restores the snapshot taken before the first frame that
// ran on a wrong guess and runs the frames again without pixels; the newest one
// is drawn. At most `window` frames run on guesses: past that the peer waits.
// A frame with a handler (a match start, Escape, ...) waits until every input up
// to it is final, so that no correction goes back across a handler: each
// handler runs once on each peer, at the same frame.
//
// The session owns no socket: packets come in through Receive and go out
// through the outbox, so tests can put any link between two sessions.
#include "net/Protocol.h"

#include <algorithm>
#include <any>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace net
{

// One frame's input: both sides' states merged, and each side's handler, if any.
struct FrameInput {
    TDXInputStates states;
    std::array<std::optional<HandlerEvent>, 2> events; // by side
    std::int32_t lagCount = 10; // a net match always steps 10; only a local sync test differs
    bool operator==(const FrameInput &) const = default;
};

// What the session needs of a game.
class RollbackGame
{
  public:
    virtual ~RollbackGame() = default;
    // Everything a later frame reads, as a value; and back, bit-exactly.
    virtual std::any Save() const = 0;
    virtual void Restore(const std::any &snapshot) = 0;
    virtual std::uint64_t Checksum(const std::any &snapshot) const = 0;
    // One frame: red's handler, then blue's, then the frame on the merged states.
    // `draw` false: the frame runs all the same but paints nothing.
    virtual void Advance(const FrameInput &input, bool draw) = 0;
    // Frame `frame` is final; its latest run had `input`. Called once per frame,
    // in order, right after that run or after the correction that made it right.
    virtual void Confirmed(std::int64_t frame, const FrameInput &input)
    {
        (void)frame;
        (void)input;
    }
    // A saved game as bytes for a process joining the match, and back; a game
    // that cannot travel gives nothing, and so does bytes that are not a game.
    virtual std::vector<std::uint8_t> EncodeState(const std::any &snapshot) const
    {
        (void)snapshot;
        return {};
    }
    virtual std::optional<std::any> DecodeState(std::span<const std::uint8_t> bytes) const
    {
        (void)bytes;
        return std::nullopt;
    }
};

struct SessionOptions {
    Side side = Red;
    int delay = 0; // frames between a local key and its frame, 0 to 8
    // The delay follows the link: the part of half the round trip and its
    // jitter that the window cannot guess, changed a frame a second.
    bool autoDelay = false;
    int window = 8;                  // frames that may run on guesses, up to kMaxWindow
    int checksumEvery = 100;         // frames between desync checks (one second)
    double maxAhead = 1.0;           // frames one peer may run ahead of the other
    std::uint64_t interruptMs = 250; // no news from the peer this long: the link is interrupted
    std::uint64_t timeoutMs = 20000; // ... and this long: the match is lost
    std::uint64_t pingEveryMs = 200;
    // A session that begins in a running match, at this frame, from a Welcome:
    // every input before it is final and the game stands where it began.
    std::int64_t startFrame = 0;
};
inline constexpr int kMaxDelay = 8;
inline constexpr int kMaxWindow = kMaxEntries / 2;

struct SessionStats {
    double roundTripMs = 0; // smoothed
    double framesAhead = 0; // this peer's lead over the other, estimated by both
    int lastRollback = 0;   // frames re-run by the latest correction
    int maxRollback = 0;
    std::int64_t rollbacks = 0;  // corrections
    std::int64_t rolledBack = 0; // frames re-run in all
    std::int64_t waits = 0;      // ticks that ran no frame
    double packetLoss = 0;       // share of the peer's input packets that never came
                                 // while the link was up (an interruption is not loss)
    std::int64_t dropped = 0;    // packets refused: malformed, out of range or contradicting
    double jitterMs = 0;         // smoothed deviation of the round trip
    int delay = 0;               // the input delay in use
    std::int64_t interruptions = 0;
    std::uint64_t runMs = 0; // since the session's first step, for the pace
    // From reading this side's key to first drawing the frame it went into: the
    // delay and every wait between (the key-to-screen lag), over the match.
    double keyLagMs = 0; // the mean
    std::uint64_t keyLagMaxMs = 0;
    std::int64_t keysShown = 0;
};

// Broken: the peer's packets contradict each other (what it said of a frame, or
// frames of ours it claims to hold), which no honest peer does.
enum class EndReason { None, Left, PeerLeft, Desync, Lost, Refused, Broken };

struct SessionEnd {
    EndReason reason = EndReason::None;
    std::int64_t frame = 0; // Desync: the frame whose checksums differ
    std::string message;
};

struct Outgoing {
    std::vector<std::uint8_t> bytes;
    bool reliable = false;
};

// Which frame the game is running, and the link's figures: what the trace asks
// of whoever runs the frames (a peer's session, a watcher's).
class FrameClock
{
  public:
    virtual ~FrameClock() = default;
    // The frame being run while the game's Advance runs, -1 outside.
    virtual std::int64_t RunningFrame() const = 0;
    virtual const SessionStats &Stats() const = 0;
};

class RollbackSession : public FrameClock
{
  public:
    RollbackSession(RollbackGame &game, SessionOptions options);

    // A datagram from the peer, at time `nowMs`. Anything that is not a valid
    // packet consistent with what the peer said before is dropped and counted.
    void Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs);

    enum class Tick { Ran, WaitedForInput, WaitedForSync, Ended };
    // One tick: corrects what the latest input showed wrong, then runs the next
    // frame with `local` (this side's states; other bits are ignored) unless the
    // prediction window is full or this peer is ahead. `event` is this side's
    // handler; it goes into the next frame this side gives input for, one a frame.
    // A handler whose texts do not fit the wire (FitsWire) is refused: the caller
    // tells the player.
    Tick Step(const TDXInputStates &local, std::optional<HandlerEvent> event, std::uint64_t nowMs);
    // The same with this side's input asked frame by frame: `local` is called once
    // for each frame whose input the step takes (none after a wait, two when the
    // delay grows), in order, with the frame's number. A scripted side so keeps
    // each of its frames whatever the delay does.
    // `held`: this side has no input for the frame yet; the step asks no further
    // and the match waits at that frame.
    struct LocalFrame {
        TDXInputStates states;
        std::optional<HandlerEvent> event;
        bool held = false;
    };
    using LocalSource = std::function<LocalFrame(std::int64_t frame)>;
    Tick Step(const LocalSource &local, std::uint64_t nowMs);

    // Ends the match from this side: the peer is told.
    void Leave(QuitReason reason = QuitReason::Left);

    std::vector<Outgoing> TakeOutgoing() { return std::exchange(outbox_, {}); }
    // False, sending nothing, for a packet whose texts do not fit the wire.
    bool Send(const Packet &packet, bool reliable);

    // How long the peer has brought nothing new (no input, no acknowledgement,
    // no frame), and whether that makes the link interrupted.
    std::uint64_t SilenceMs(std::uint64_t nowMs) const
    {
        return started_ && nowMs > lastNewsMs_ ? nowMs - lastNewsMs_ : 0;
    }
    bool Interrupted(std::uint64_t nowMs) const { return SilenceMs(nowMs) > options_.interruptMs; }

    const SessionStats &Stats() const override { return stats_; }
    const SessionEnd &End() const { return end_; }
    bool Ended() const { return end_.reason != EndReason::None; }
    std::int64_t NextFrame() const { return next_; }
    // The frame being run while the game's Advance runs, -1 outside.
    std::int64_t RunningFrame() const override { return running_; }
    std::int64_t ConfirmedFrames() const { return confirmed_; }
    // The frames the peer holds final, at least: it never runs more than a
    // window (at most kMaxWindow) past its own final frames, so the frame it
    // last said it runs tells. A scripted side leaves only once the peer has
    // every frame of the script final.
    std::int64_t PeerConfirmedAtLeast() const
    {
        return peerFrameKnown_ ? std::max<std::int64_t>(peerFrame_ - kMaxWindow, 0) : 0;
    }
    // The game as it stood when frame ConfirmedFrames() began: final, whatever comes.
    std::any ConfirmedState() const { return ran_.empty() ? game_.Save() : ran_.front().before; }

    // The peer's process is a new one, come back into this match (its own was
    // ended): what the old one said beyond its final frames is forgotten, and
    // nothing from the new one counts until it has taken the Welcome.
    void PeerReplaced();
    // Whether the returning peer can be welcomed now: every frame up to the last
    // one it gave is run and final here. It is welcomed at ConfirmedFrames().
    bool CanWelcomePeer() const { return confirmed_ == remoteConfirmed_; }
    const std::optional<Hello> &PeerHello() const { return peerHello_; }
    const std::optional<Settings> &PeerSettings() const { return peerSettings_; }

  private:
    struct LocalEntry {
        std::uint8_t bits = 0;
        std::optional<HandlerEvent> event;
        bool read = false;         // false for the frames below the first delay
        std::uint64_t takenMs = 0; // when the key was read, for its lag to the screen
    };
    struct RemoteEntry {
        std::uint8_t bits = 0;
        bool hasEvent = false;
    };
    struct Ran {
        std::any before; // the game as it stood when the frame began
        FrameInput used;
    };

    FrameInput bestInput(std::int64_t frame) const;
    void runFrame(std::int64_t frame, bool draw, bool fresh);
    void correct(bool drawLast);
    void confirm();
    void updateRemoteConfirmed();
    // Whether either side has announced a handler for `frame`.
    bool handlerAt(std::int64_t frame) const;
    void sendInputs(std::uint64_t nowMs);
    void stop(EndReason reason, std::int64_t frame, std::string message);
    void onInputs(const Inputs &p, std::uint64_t nowMs);
    void onEvent(const Event &p, std::uint64_t nowMs);
    void contradicted(std::uint64_t nowMs, std::string what);
    void broken(const std::string &what);
    void onRoundTrip(double rtt, bool whileBothRan);
    void chooseDelay();
    void showedKey(std::uint64_t nowMs);
    void takeLocal(const LocalSource &local, std::uint64_t nowMs);
    void onChecksum(const Checksum &p);
    void compareChecksums();
    std::int64_t localKnownEnd() const { return localBase_ + std::int64_t(local_.size()); }
    std::int64_t remoteKnownEnd() const { return remoteBase_ + std::int64_t(remote_.size()); }

    RollbackGame &game_;
    SessionOptions options_;
    Side remoteSide_;
    SessionStats stats_;
    SessionEnd end_;
    std::vector<Outgoing> outbox_;

    std::int64_t next_ = 0;      // the frame that runs next
    std::int64_t confirmed_ = 0; // frames below this one are final and reported

    std::deque<LocalEntry> local_; // frames from localBase_ on
    std::int64_t localBase_ = 0;
    std::deque<std::optional<HandlerEvent>> pendingEvents_; // waiting for a frame of their own
    std::int64_t peerAck_ = 0;                              // the peer holds our frames below this

    std::deque<RemoteEntry> remote_; // frames from remoteBase_ on, as received
    std::int64_t remoteBase_ = 0;
    std::map<std::int64_t, HandlerEvent> remoteEvents_;
    std::int64_t remoteConfirmed_ = 0; // the peer's input is complete below this frame
    std::uint8_t lastRemoteBits_ = 0;  // of the frame before remoteBase_

    std::deque<Ran> ran_; // frames from ranBase_ to next_ - 1
    std::int64_t ranBase_ = 0;

    // Desync check: our own checksums and the peer's, by frame, until compared.
    std::map<std::int64_t, std::uint64_t> ownSums_, peerSums_;

    std::int64_t running_ = -1;

    // Time and the peer.
    std::uint32_t sendSeq_ = 0;
    // What the last input packet said (this side's frame, its input's end, the
    // acknowledgement) and when.
    std::array<std::int64_t, 3> lastSaid_{-1, -1, -1};
    std::uint64_t lastInputsMs_ = 0;
    std::uint64_t lastNewsMs_ = 0, lastPingMs_ = 0, startMs_ = 0;
    bool wasInterrupted_ = false;
    std::uint64_t lastContradictionMs_ = 0;
    std::string contradiction_;
    int delay_ = 0;
    int roundTrips_ = 0, linkRoundTrips_ = 0; // measured; of them, while both ran
    double linkRoundTripMs_ = 0, linkJitterMs_ = 0;
    std::optional<std::uint32_t> peerHeardAtMs_; // since the start: the peer's first input
    std::int64_t delayChosenAt_ = -1;
    bool started_ = false;
    std::int64_t peerFrame_ = 0;
    double peerAhead_ = 0; // the peer's own estimate of its lead
    double ownAhead_ = 0;  // smoothed: one packet's figure carries its trip's jitter
    int syncWaitsLeft_ = 0;
    std::uint64_t syncAgainMs_ = 0; // the lead is judged again once the last wait shows
    bool peerFrameKnown_ = false;
    std::set<std::uint32_t> recentSeqs_;
    std::int64_t awaitedResume_ = -1; // a returning peer's packets count once they hold this
    std::optional<Hello> peerHello_;
    std::optional<Settings> peerSettings_;
};

// Offline check of a game's rollback: every frame is run, then the last `depth`
// frames are restored and run again without pixels, and the checksums of both
// runs are compared frame by frame.
class SyncTest
{
  public:
    SyncTest(RollbackGame &game, int depth);
    // Runs one frame drawn, then the re-runs. False from the first difference on.
    bool Step(const FrameInput &input);
    // The same for a frame that its owner has just run from `before`.
    bool AfterFrame(std::any before, const FrameInput &input);
    // Something outside the frames changed the game (a handler): the frames
    // before it cannot be run again.
    void Forget() { kept_.clear(); }
    // The first frame whose state differed between runs, and what was compared.
    std::optional<std::int64_t> FailedFrame() const { return failed_; }
    std::int64_t Frames() const { return next_; }

  private:
    struct Kept {
        std::any before;
        FrameInput input;
        std::uint64_t afterSum = 0;
    };
    RollbackGame &game_;
    int depth_;
    std::deque<Kept> kept_;
    std::int64_t next_ = 0;
    std::optional<std::int64_t> failed_;
};

} // namespace net
