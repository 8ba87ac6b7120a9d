#include "shell/ScriptedPeer.h"

#include "shell/DemoPlayer.h"

namespace
{

// How long the peer stays once its script is played: at least this, for the other
// peer to confirm every frame of it, and at most the second figure more.
constexpr std::uint64_t kLingerMs = 1000;
constexpr std::uint64_t kLingerMaxMs = 10'000;

} // namespace

ScriptedPeer::ScriptedPeer(TfmMain &form, DemoScript script, net::Side side, int delay)
    : form_(form), script_(std::move(script)), side_(side), delay_(delay)
{
}

void ScriptedPeer::RunOpeningSteps()
{
    runStepsUpToFrames();
}

void ScriptedPeer::runStepsUpToFrames()
{
    while (at_ < script_.steps.size() && script_.steps[at_].kind != DemoStep::Frames)
        runStep(script_.steps[at_++]);
}

TDXInputStates ScriptedPeer::Step(bool newFrame, std::size_t waitingHandlers, std::uint64_t nowMs)
{
    const TDXInputStates states = newFrame ? nextInput(waitingHandlers) : TDXInputStates{};
    if (done_ && leaveAtMs_ == 0)
        leaveAtMs_ = nowMs + kLingerMs;
    return states;
}

bool ScriptedPeer::Leaves(std::uint64_t nowMs, std::int64_t confirmedFrames) const
{
    return done_ && nowMs >= leaveAtMs_ &&
           (confirmedFrames >= writeUpTo_ || nowMs >= leaveAtMs_ + kLingerMaxMs);
}

TDXInputStates ScriptedPeer::nextInput(std::size_t waitingHandlers)
{
    const std::vector<DemoStep> &steps = script_.steps;
    // The steps up to the next frame step, once the handlers pressed before are on their way.
    if (waitingHandlers == 0)
        runStepsUpToFrames();
    if (at_ >= steps.size()) {
        if (!done_)
            writeUpTo_ = framesTaken_ + delay_;
        done_ = true;
        return {};
    }
    const DemoStep &s = steps[at_];
    if (framesLeftInStep_ == 0)
        framesLeftInStep_ = s.count;
    // A frame carries one handler: while more wait, the frames keep the script where it is.
    if (waitingHandlers <= 1) {
        ++framesTaken_;
        if (--framesLeftInStep_ == 0)
            ++at_;
    }
    return s.states;
}

void ScriptedPeer::runStep(const DemoStep &step)
{
    // The guest takes only its own name from the script; the rest is the host's.
    if (side_ != net::Red &&
        !(step.kind == DemoStep::Set && step.component == QLatin1String("Edit2")))
        return;
    RunWindowStep(form_, step);
}
