#pragma once
// The files a run writes (--record, --trace): opened before the window is built,
// put in place when the run ends. A write that fails stops the run.
#include "shell/DemoRecorder.h"
#include "shell/FrameTrace.h"
#include "shell/ProgramOptions.h"
#include "shell/TfmMain.h"

#include <vector>

class RunFiles
{
  public:
    // Opens the files the options name; false, with the message said, when one
    // cannot be opened (nothing is left behind then).
    bool Open(const ProgramOptions &options);
    // The recorder and the trace, for the window to be built with.
    const std::vector<TfmMain::Observer *> &Observers() const { return observers_; }
    // What a net match writes through (nullptr: the run writes no such file).
    DemoRecorder *Recorder() { return recording_ ? &recorder_ : nullptr; }
    FrameTrace *Trace() { return tracing_ ? &trace_ : nullptr; }
    // The recorder takes the window as built (before the player's settings go on it).
    void Attach(TfmMain &window);
    bool WriteFailed() const { return writeFailed_; }
    // Puts the files in place; the run's exit code, 1 when a write failed.
    int End(int code);
    // A run that failed before it began leaves the files it names as they were.
    int Discard(int code);

  private:
    DemoRecorder recorder_;
    FrameTrace trace_;
    std::vector<TfmMain::Observer *> observers_;
    bool recording_ = false, tracing_ = false;
    bool writeFailed_ = false;
};
