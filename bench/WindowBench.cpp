/*
 * Runs the game's window under scripted input and steps its frames by hand. The input depends only
 * on a frame counter, so each new window sees the same sequence. RunWindowBenchmarks sets the
 * environment before it creates the application, which must exist before a BenchWindow is built.
 */
#include "WindowBench.h"

#include "desktop/Application.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

TDXInputStates PlayingInput::ReadStates()
{
    TDXInputStates s;
    const int t = frame++;
    s.set((t / 90) % 2 ? isLeft : isRight);
    s.set((t / 70) % 2 ? 7 : 8);
    // Frame 45 sets isButton1 + 1, frame 90 isButton1 + 2, and frame 135 starts over with
    // isButton1.
    if (t % 45 == 0)
        s.set(isButton1 + (t / 45) % 3);
    if (t % 55 == 0)
        s.set(9 + (t / 55) % 3);
    return s;
}

void ShowExposed(QWidget &window)
{
    window.show();
    // There is no time limit: a window that is never exposed keeps this loop running.
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

BenchWindow::BenchWindow() : form(std::make_unique<TfmMain>())
{
    form->mpMusic->WaitRenderedAhead();
    form->dxInput.ReplaceDevices({&input});
    ShowExposed(*form);
}

void BenchWindow::Start()
{
    form->ClickButton(QStringLiteral("bbPlay"));
    form->ClickButton(QStringLiteral("bbRun"));
}

void BenchWindow::Leave()
{
    form->PressKey(27);
}

void BenchWindow::Frames(int count)
{
    for (int f = 0; f < count; ++f) {
        form->RunFrame(10);
        // No event loop runs between frames, so posted events have to be delivered here.
        QCoreApplication::sendPostedEvents();
    }
}

void RunWindowBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The final 0 keeps a driver that the caller has already chosen.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Declared before the application, so the folders are removed only after it is gone.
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
    benchmark::RunSpecifiedBenchmarks(reporter);
}
