#pragma once
// The game's real window for the benchmarks that time it: both players walking
// and throwing, the window shown on an offscreen screen, and the run set up as
// every such benchmark needs it.
#include "platform/InputDevice.h"
#include "shell/TfmMain.h"

#include <benchmark/benchmark.h>
#include <memory>

class QWidget;

// Both players at once: each walks to one side and back and throws now and then,
// so the frames hold moving fighters, flying disks, kills and blood.
class PlayingInput : public TInputDevice
{
  public:
    int frame = 0;
    TDXInputStates ReadStates() override;
};

// Shows a window and waits until it can be painted.
void ShowExposed(QWidget &window);

// The window with the music rendered whole first (the first window of the run
// renders it, later ones read it back), so that its rendering counts in no
// figure; the players' input in place, shown.
struct BenchWindow {
    PlayingInput input;
    std::unique_ptr<TfmMain> form;

    BenchWindow();
    void Start(); // "ИГРАТЬ", then "ОК"
    void Leave(); // Escape
    // Frames as the timer runs them, each with the repaint it asked for.
    void Frames(int count);
};

// Runs the benchmarks on the command line in an offscreen application, with
// folders of its own for the player's settings and the rendered music, and the
// game's data folder as the working folder.
void RunWindowBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr);
