#pragma once
// A watcher of a net match: it is given the match as it stands (a Welcome),
// then the host's confirmed frames in order, and runs them as they come, a
// little behind the players. It sends nothing but how far it got, so it can
// change nothing; what the host sends is checked and bounded like any peer's,
// and the host's checksums are compared with its own run.
#include "net/RollbackSession.h"

#include <deque>
#include <map>

namespace net
{

class WatchSession : public FrameClock
{
  public:
    explicit WatchSession(RollbackGame &game);

    void Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs);
    // Runs the frames that are due: one a call, more while it is far behind.
    // The number run.
    int Step(std::uint64_t nowMs);

    std::vector<Outgoing> TakeOutgoing() { return std::exchange(outbox_, {}); }
    // The match it was given; nothing until then.
    const std::optional<Welcome> &Welcomed() const { return welcome_; }
    std::int64_t NextFrame() const { return next_; }
    std::int64_t FramesWaiting() const { return std::int64_t(frames_.size()); }
    std::uint64_t SilenceMs(std::uint64_t nowMs) const
    {
        return nowMs > lastNewsMs_ ? nowMs - lastNewsMs_ : 0;
    }

    const SessionEnd &End() const { return end_; }
    bool Ended() const { return end_.reason != EndReason::None; }
    std::int64_t RunningFrame() const override { return running_; }
    const SessionStats &Stats() const override { return stats_; }

    // Frames held to be run; a host that sends more is not feeding a watcher.
    static constexpr std::size_t kMostWaiting = 6000;

  private:
    void welcome(const Welcome &w);
    void onFrames(const Frames &p);

    RollbackGame &game_;
    std::vector<Outgoing> outbox_;
    WelcomeReader reader_;
    std::optional<Welcome> welcome_;
    std::deque<FrameInput> frames_; // from next_ on
    std::map<std::int64_t, std::uint64_t> sums_;
    std::int64_t next_ = 0, running_ = -1;
    std::uint64_t lastNewsMs_ = 0, lastToldMs_ = 0;
    SessionEnd end_;
    SessionStats stats_;
};

} // namespace net
