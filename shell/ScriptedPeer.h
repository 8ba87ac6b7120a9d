#pragma once
// A scripted peer of a net match (--host or --join with --play): this side's
// keys come from a demo instead of the keyboard. The host plays the whole
// script; the guest takes only its own name from it, the rest being the host's.
// Once the script is played, the peer stays a while so that the other peer gets
// every input of it, and then leaves.
#include "net/Protocol.h"
#include "shell/DemoFile.h"
#include "shell/TfmMain.h"

#include <cstdint>
#include <limits>

class ScriptedPeer
{
  public:
    ScriptedPeer(TfmMain &form, DemoScript script, net::Side side, int delay);

    // The steps before the first frames (the peer names itself before it calls).
    void RunOpeningSteps();
    // This side's states for a step: `newFrame` false when the step gives no input;
    // `waitingHandlers`: handlers pressed and not yet sent, which hold the script.
    TDXInputStates Step(bool newFrame, std::size_t waitingHandlers, std::uint64_t nowMs);
    // Frames below this one are the script's (and its delay's): the files keep them.
    std::int64_t FramesToWrite() const { return writeUpTo_; }
    // Whether this peer leaves now: the script is played, and the other peer has
    // had all of it (or the wait ran out).
    bool Leaves(std::uint64_t nowMs, std::int64_t confirmedFrames) const;

  private:
    TDXInputStates nextInput(std::size_t waitingHandlers);
    void runStepsUpToFrames(); // the texts, ticks, clicks and keys before the next frames
    void runStep(const DemoStep &step);

    TfmMain &form_;
    DemoScript script_;
    net::Side side_;
    int delay_;
    std::size_t at_ = 0;
    std::int64_t framesLeftInStep_ = 0;
    std::int64_t framesTaken_ = 0; // local inputs taken from the script
    bool done_ = false;
    std::int64_t writeUpTo_ = std::numeric_limits<std::int64_t>::max();
    std::uint64_t leaveAtMs_ = 0;
};
