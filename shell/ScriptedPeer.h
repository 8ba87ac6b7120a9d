#pragma once
// A scripted peer of a net match (--host or --join with --play): this side's
// keys come from a demo instead of the keyboard. The host plays the whole
// script; the guest takes only its own name from it, the rest being the host's.
// Both peers given one demo play the match it describes: each frame of the demo
// is given for one frame of the match, and the handlers the host shares run
// there, one a frame, so that a run of them before the demo's next frames takes
// as many frames of the match, on both peers alike (in the menu, where they
// come in runs, those frames run nothing). The host's own screens (the menu's
// clicks and the texts) are played after the shared handler before them has
// run. Once the script is played, the peer stays a while so that the other peer
// gets every input of it, and then leaves; a Выход or ВЫХОД in the script is
// the host's end (the guest plays on, and is left).
//
// A watcher's script is its own window's: its keys change nothing, so its
// frames only count the frames watched (from the one it came in at), and each
// other step runs in its window once that many were watched (the match's own
// clicks and keys are refused there with the watcher's hint). A Выход or ВЫХОД,
// or the end of the script, is where it stops watching.
#include "net/Protocol.h"
#include "shell/DemoFile.h"
#include "shell/TfmMain.h"

#include <cstdint>
#include <functional>
#include <limits>

class ScriptedPeer
{
  public:
    // `shared`: whether the host's window shares a step with the other peer;
    // `leaves`: whether a step ends this side's match.
    using StepTest = std::function<bool(const DemoStep &)>;
    ScriptedPeer(TfmMain &form, DemoScript script, net::Side side, int delay,
                 const StepTest &shared, const StepTest &leaves);
    // A watcher's script.
    ScriptedPeer(TfmMain &form, DemoScript script, const StepTest &leaves);

    // The steps before the first frames (the peer names itself before it calls).
    void RunOpeningSteps();
    // This side's states for a step: `newFrame` false when the step gives no input.
    TDXInputStates Step(bool newFrame, std::uint64_t nowMs);
    // Whether the next frame must wait: a step of this side's own comes before it
    // and waits for a handler of an earlier frame to run (an input delay asks for
    // frames before the match has run the ones before them).
    bool HoldsFrame();
    // A handler of the match has run, on this peer (either side's).
    void HandlerRan()
    {
        // A program that came back counts every handler as run (the most there is).
        if (handlersRan_ < std::numeric_limits<std::int64_t>::max())
            ++handlersRan_;
    }
    // A guest's program that came back into a running match plays on from the
    // script's frame `frame`, as its first program would have.
    void SkipTo(std::int64_t frame);
    // Frames below this one are the script's (and its delay's): the files keep them.
    std::int64_t FramesToWrite() const { return writeUpTo_; }
    // Whether this peer leaves now: the script is played, every frame of it is
    // final here (`confirmedFrames`) and at the other peer (`peerConfirmed`, as
    // far as this side knows), or the wait ran out. Leaving when only this side
    // has them would end the other peer before its last frames: its Quit comes
    // right behind a late handler of the last frames and ends the match there.
    bool Leaves(std::uint64_t nowMs, std::int64_t confirmedFrames,
                std::int64_t peerConfirmed) const;
    // A watcher's: `frames` were watched so far; the steps due run. False once
    // the script is played, when the watcher leaves.
    bool Watched(std::int64_t frames);

  private:
    // One frame of this side's input: its states, and the shared step it carries.
    struct Slot {
        TDXInputStates states;
        std::size_t shared = kNone;
    };
    // One of this side's own steps, played once `handlers` shared handlers have
    // run and `framesGiven` frames were given.
    struct OwnStep {
        std::size_t step;
        std::int64_t handlers, framesGiven;
    };
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    void plan(const StepTest &shared, const StepTest &leaves);
    void planWatcher(const StepTest &leaves);
    void runOwnStepsDue();

    TfmMain &form_;
    DemoScript script_;
    net::Side side_;
    int delay_;
    std::vector<Slot> slots_;
    std::vector<OwnStep> own_;
    std::vector<std::int64_t> sharedBefore_; // shared handlers in the slots before each
    std::size_t nextSlot_ = 0, nextOwn_ = 0;
    std::int64_t handlersRan_ = 0;
    bool done_ = false;
    std::int64_t writeUpTo_ = std::numeric_limits<std::int64_t>::max();
    std::uint64_t leaveAtMs_ = 0;
};
