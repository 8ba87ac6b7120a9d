#include "shell/ScriptedPeer.h"

#include "shell/DemoPlayer.h"

#include <algorithm>

namespace
{

// How long the peer stays once its script is played: at least this, for the other
// peer to confirm every frame of it, and at most the second figure more.
constexpr std::uint64_t kLingerMs = 1000;
constexpr std::uint64_t kLingerMaxMs = 10'000;

} // namespace

ScriptedPeer::ScriptedPeer(TfmMain &form, DemoScript script, net::Side side, int delay,
                           const StepTest &shared, const StepTest &leaves)
    : form_(form), script_(std::move(script)), side_(side), delay_(delay)
{
    plan(shared, leaves);
}

ScriptedPeer::ScriptedPeer(TfmMain &form, DemoScript script, const StepTest &leaves)
    : form_(form), script_(std::move(script)), side_(net::Blue), delay_(0)
{
    planWatcher(leaves);
}

void ScriptedPeer::planWatcher(const StepTest &leaves)
{
    // A slot is a frame watched; a step is due once the frames before it are.
    for (std::size_t i = 0; i < script_.steps.size(); ++i) {
        const DemoStep &s = script_.steps[i];
        if (leaves(s))
            break;
        if (s.kind == DemoStep::Frames)
            slots_.insert(slots_.end(), std::size_t(std::max<std::int64_t>(s.count, 0)), Slot{});
        else
            own_.push_back({i, 0, std::int64_t(slots_.size())});
    }
}

bool ScriptedPeer::Watched(std::int64_t frames)
{
    nextSlot_ = std::size_t(std::clamp<std::int64_t>(frames, 0, std::int64_t(slots_.size())));
    runOwnStepsDue();
    return nextSlot_ < slots_.size() || nextOwn_ < own_.size();
}

void ScriptedPeer::plan(const StepTest &shared, const StepTest &leaves)
{
    // Both peers plan the same frames from the same script: the host's shared
    // handlers since the last frames take a frame each, the last of them with
    // the demo's next frame.
    std::vector<std::size_t> run; // shared handlers waiting for frames
    std::int64_t handlers = 0;
    const auto giveRun = [&](const TDXInputStates &states) {
        for (std::size_t i = 0; i < run.size(); ++i)
            slots_.push_back({states, run[i]});
        run.clear();
    };
    const std::vector<DemoStep> &steps = script_.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const DemoStep &s = steps[i];
        if (leaves(s) && side_ == net::Red)
            break; // the host's Выход; the guest's script goes on, as the guest would
        // A net match's own bounds in a menu run's demo: the script is the net match.
        if (leaves(s) || s.kind == DemoStep::NetMatch)
            continue;
        if (s.kind == DemoStep::Frames) {
            std::int64_t n = s.count;
            if (!run.empty()) {
                giveRun(s.states);
                --n;
            }
            slots_.insert(slots_.end(), std::size_t(std::max<std::int64_t>(n, 0)),
                          Slot{s.states, kNone});
        } else if (shared(s)) {
            run.push_back(i);
            ++handlers;
        } else if (side_ == net::Red ||
                   (s.kind == DemoStep::Set && s.component == QLatin1String("Edit2"))) {
            // The guest takes only its own name from the script; the rest is the host's.
            own_.push_back({i, handlers, std::int64_t(slots_.size())});
        }
    }
    giveRun({}); // handlers after the last frames still need frames to go in
    sharedBefore_.assign(1, 0);
    for (const Slot &slot : slots_)
        sharedBefore_.push_back(sharedBefore_.back() + (slot.shared != kNone ? 1 : 0));
}

bool ScriptedPeer::HoldsFrame()
{
    runOwnStepsDue();
    if (nextSlot_ >= slots_.size() || nextOwn_ >= own_.size() || sharedBefore_.empty())
        return false;
    const OwnStep &own = own_[nextOwn_];
    // It is waiting for handlers that all go in before this frame: they run once
    // the match has run those frames.
    return own.framesGiven <= std::int64_t(nextSlot_) && sharedBefore_[nextSlot_] >= own.handlers;
}

void ScriptedPeer::RunOpeningSteps()
{
    runOwnStepsDue();
}

void ScriptedPeer::runOwnStepsDue()
{
    while (nextOwn_ < own_.size() && own_[nextOwn_].handlers <= handlersRan_ &&
           own_[nextOwn_].framesGiven <= std::int64_t(nextSlot_))
        RunWindowStep(form_, script_.steps[own_[nextOwn_++].step]);
}

TDXInputStates ScriptedPeer::Step(bool newFrame, std::uint64_t nowMs)
{
    runOwnStepsDue();
    TDXInputStates states;
    if (newFrame && nextSlot_ < slots_.size()) {
        const Slot &slot = slots_[nextSlot_++];
        // The host's window shares it, and the pump sends it with this frame.
        if (side_ == net::Red && slot.shared != kNone)
            RunWindowStep(form_, script_.steps[slot.shared]);
        states = slot.states;
    } else if (newFrame && !done_) {
        done_ = true;
        writeUpTo_ = std::int64_t(slots_.size()) + delay_;
        leaveAtMs_ = nowMs + kLingerMs;
    }
    return states;
}

bool ScriptedPeer::Leaves(std::uint64_t nowMs, std::int64_t confirmedFrames,
                          std::int64_t peerConfirmed) const
{
    return done_ && nowMs >= leaveAtMs_ &&
           (std::min(confirmedFrames, peerConfirmed) >= writeUpTo_ ||
            nowMs >= leaveAtMs_ + kLingerMaxMs);
}

void ScriptedPeer::SkipTo(std::int64_t frame)
{
    // Slot n goes into frame n + delay, on the first program as on this one: the
    // match's frames from `frame` on take the script's. The steps of its own
    // before (its name) are played as they would have been.
    nextSlot_ = std::min(std::size_t(std::max<std::int64_t>(frame, 0)), slots_.size());
    handlersRan_ = std::numeric_limits<std::int64_t>::max();
    runOwnStepsDue();
}
