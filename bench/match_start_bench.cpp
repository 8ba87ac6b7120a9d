// What a match start costs the window's thread, with the sound device set up
// again (the sound panel confirmed with "Звуки" ticked before it, as at the first
// start of a run) and without (a start after Escape, which leaves the device as it
// is); and the frame after 1,000 starts, timed over the whole process.
#include "core/MatchState.h"
#include "desktop/Application.h"
#include "platform/InputDevice.h"
#include "shell/TfmMain.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace
{

// Both players walk and throw, so that the frames hold moving fighters and disks.
class PlayingInput : public TInputDevice
{
  public:
    int frame = 0;
    TDXInputStates ReadStates() override
    {
        TDXInputStates s;
        const int t = frame++;
        s.set((t / 90) % 2 ? isLeft : isRight);
        s.set((t / 70) % 2 ? 7 : 8);
        if (t % 45 == 0)
            s.set(isButton1 + (t / 45) % 3);
        if (t % 55 == 0)
            s.set(9 + (t / 55) % 3);
        return s;
    }
};

struct Game {
    PlayingInput input;
    std::unique_ptr<TfmMain> form;

    Game()
    {
        form = std::make_unique<TfmMain>();
        // The music rendered whole first (the first game of the run renders it, the
        // later ones read it back), so its rendering counts in no figure.
        form->mpMusic->WaitRenderedAhead();
        form->dxInput.ReplaceDevices({&input});
        form->show();
        while (!form->windowHandle() || !form->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    void Start()
    {
        form->ClickButton(QStringLiteral("bbPlay"));
        form->ClickButton(QStringLiteral("bbRun"));
    }
    void Leave() { form->PressKey(27); }
    void ConfirmSound()
    {
        form->ClickButton(QStringLiteral("bbOptions"));
        form->ClickButton(QStringLiteral("bbSound"));
    }
    void Frames(int count)
    {
        for (int f = 0; f < count; ++f) {
            form->RunFrame(10);
            QCoreApplication::sendPostedEvents();
        }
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The player's settings and the rendered music of the machine stay out.
    const QTemporaryDir folders;
    setenv("XDG_CONFIG_HOME", qPrintable(folders.filePath("config")), 1);
    setenv("XDG_CACHE_HOME", qPrintable(folders.filePath("cache")), 1);
    QApplication app(argc, argv);
    Application::SetTitle(QStringLiteral("КРУГОБОЙ"));
    Application::SetErrorReporter([](const QString &caption, const QString &text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    });
    // The window opens its music file from the working folder.
    QDir::setCurrent(QStringLiteral(KRUG_BINARY_DIR "/generated"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
