// What a match start costs the window's thread, with the sound device set up
// again (the sound panel confirmed with "Звуки" ticked before it, as at the first
// start of a run) and without (a start after Escape, which leaves the device as it
// is); and the frame after 1,000 starts, timed over the whole process.
#include "WindowBench.h"

namespace
{

struct Game : BenchWindow {
    void ConfirmSound()
    {
        form->ClickButton(QStringLiteral("bbOptions"));
        form->ClickButton(QStringLiteral("bbSound"));
    }
};

// The start itself ("ОК" of the match settings), a few frames after each.
void matchStarts(benchmark::State &state, bool soundSetUp)
{
    Game game;
    game.Start();
    game.Frames(5);
    for (auto _ : state) {
        state.PauseTiming();
        game.Leave();
        if (soundSetUp)
            game.ConfirmSound();
        game.form->ClickButton(QStringLiteral("bbPlay"));
        state.ResumeTiming();
        game.form->ClickButton(QStringLiteral("bbRun"));
        state.PauseTiming();
        game.Frames(5);
        state.ResumeTiming();
    }
}

void BM_MatchStartWithSound(benchmark::State &state)
{
    matchStarts(state, true);
}
BENCHMARK(BM_MatchStartWithSound)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_MatchStartAfterEscape(benchmark::State &state)
{
    matchStarts(state, false);
}
BENCHMARK(BM_MatchStartAfterEscape)->Unit(benchmark::kMillisecond)->Iterations(60);

// A frame and its repaint after `starts` starts, CPU of every thread of the
// process; the music stopped, as its own cost is no part of the frame.
void BM_FrameAfterStarts(benchmark::State &state)
{
    Game game;
    game.form->mpMusic->Stop();
    for (int i = 0; i < state.range(0); ++i) {
        if (i > 0)
            game.Leave();
        game.Start();
        game.Frames(2);
    }
    game.Frames(40);
    for (auto _ : state)
        game.Frames(1);
}
BENCHMARK(BM_FrameAfterStarts)
    ->Arg(1)
    ->Arg(1000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    RunWindowBenchmarks(argc, argv);
    return 0;
}
