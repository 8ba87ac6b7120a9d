#pragma once
// When the frames of a net match are due: one each 10 ms. A step that waits
// for the other's input keeps its time: it runs as soon as the input comes, and
// the frames after it catch up, at most four a tick. Time lost longer ago than
// the catch-up bound (a busy machine, a long wait) stays lost. A step that
// waits for time sync uses up its slot like a frame. The clock is the caller's.
#include <cstdint>
#include <functional>

namespace net
{

class FramePace
{
  public:
    static constexpr std::uint64_t kStepMs = 10; // a net match runs at 100 frames a second
    static constexpr int kMostStepsATick = 4;
    // How far back a player's match catches up (a watcher's goes less far).
    static constexpr std::uint64_t kMostCatchUpMs = 200;

    explicit FramePace(std::uint64_t mostCatchUpMs = kMostCatchUpMs) : mostCatchUpMs_(mostCatchUpMs)
    {
    }
    // The first step is due at `nowMs`.
    void Start(std::uint64_t nowMs) { nextMs_ = nowMs; }

    enum class Step {
        Ran,   // its slot is used: a frame ran, or it waited for time sync
        Waits, // it waits for input and keeps its slot; the tick ends
        Stop,  // the match is over: nothing runs, nothing is used
    };
    // Runs the steps due at `nowMs`, at most kMostStepsATick; returns how many
    // used their slots.
    int Tick(std::uint64_t nowMs, const std::function<Step()> &step);
    // When the next step is due.
    std::uint64_t NextMs() const { return nextMs_; }

  private:
    std::uint64_t mostCatchUpMs_;
    std::uint64_t nextMs_ = 0;
};

} // namespace net
