#pragma once
// The match core as a game the rollback session can run: snapshots, checksums
// and frames at the fixed lag of a net match. Handlers go to a HandlerRunner, so
// that the window can run its own (panels, play area) and a headless peer the
// core's rules alone.
#include "core/MatchCore.h"
#include "net/RollbackSession.h"
#include "platform/FrameDrawing.h"

#include <QImage>

namespace net
{

// The settings a match start carries over the wire, and back.
HandlerEvent RunEvent(const MatchSettings &settings);
MatchSettings SettingsOf(const HandlerEvent &run);

class HandlerRunner
{
  public:
    virtual ~HandlerRunner() = default;
    virtual void RunHandler(const HandlerEvent &event) = 0;
};

// The core's own rules for each handler, without a window.
class CoreHandlers : public HandlerRunner
{
  public:
    explicit CoreHandlers(MatchCore &match) : match_(match) {}
    void RunHandler(const HandlerEvent &event) override;

  private:
    MatchCore &match_;
};

inline constexpr std::int32_t kNetLagCount = 10;

class MatchGame : public RollbackGame
{
  public:
    // `surface`: where drawn frames are painted (nullptr: never).
    MatchGame(MatchCore &match, HandlerRunner &handlers, QImage *surface);
    // The window's play area: a drawn frame is recorded into `drawing` (emptied
    // first), for the play area to paint.
    MatchGame(MatchCore &match, HandlerRunner &handlers, FrameDrawing &drawing);

    std::any Save() const override;
    void Restore(const std::any &snapshot) override;
    std::uint64_t Checksum(const std::any &snapshot) const override;
    // Red's handler, then blue's; then, while the frame timer is on and the play
    // area is ready, the frame at lag 10. A frame not drawn paints nothing.
    void Advance(const FrameInput &input, bool draw) override;
    void Confirmed(std::int64_t frame, const FrameInput &input) override;
    std::vector<std::uint8_t> EncodeState(const std::any &snapshot) const override;
    std::optional<std::any> DecodeState(std::span<const std::uint8_t> bytes) const override;

    // What each run and each restore did for the window (sounds, display, timer),
    // for whoever plays it; unset, it is dropped. A frame run again after a
    // correction marks the sounds an earlier run of it started (`startedBefore`):
    // each is heard once, and one that only the corrected run has is heard then.
    std::function<void(const MatchEvents &events)> OnEvents;
    // Whether the play area is ready for a frame; unset, it always is. Where it
    // is not (a match start refused before it readied the arena), the frame does
    // not run, as the window's own timer runs none then.
    std::function<bool()> PlayAreaReady;
    // Told of each confirmed frame, with the match as it stood after it.
    std::function<void(std::int64_t frame, const FrameInput &input, const Snapshot &after)>
        OnConfirmed;
    MatchCore &Match() { return match_; }
    // The session that runs this game: which frame each run is.
    void Attach(const FrameClock &session) { session_ = &session; }

  private:
    void markStartedBefore(std::int64_t frame, MatchEvents &events);

    MatchCore &match_;
    HandlerRunner &handlers_;
    QImage *surface_;
    FrameDrawing *drawing_ = nullptr;
    // The match after each frame's latest run, kept until the frame is confirmed.
    std::map<std::int64_t, Snapshot> afterRun_;
    const FrameClock *session_ = nullptr;
    // The sounds each frame not yet final has started, in order, over all its runs.
    std::map<std::int64_t, std::vector<QString>> started_;
};

} // namespace net
