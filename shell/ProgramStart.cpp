#include "shell/ProgramStart.h"

#include "desktop/Application.h"
#include "desktop/AudioDevice.h"
#include "desktop/Fonts.h"
#include "desktop/MediaLibraries.h"
#include "platform/DataFiles.h"
#include "platform/Exceptions.h"
#include "shell/DemoPlayer.h"
#include "shell/DemoRecorder.h"
#include "shell/FrameTrace.h"
#include "shell/Language.h"
#include "shell/LocalSyncTest.h"
#include "shell/NetMatch.h"
#include "shell/OutputFile.h"
#include "shell/PlayerOptions.h"
#include "shell/ProgramOptions.h"
#include "shell/TfmMain.h"
#include "shell/WindowFit.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace
{

// An error while the window is built ends the program: the platform's box for an
// unhandled error, the same text on standard error, exit code 1.
int failStart(const QString &className, const QString &message)
{
    const QString text = QStringLiteral("Exception %1 in module krugoboy.\n%2")
                             .arg(className, Application::ErrorBoxText(message));
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Application Error"), text);
    return 1;
}

void centreOnScreen(QWidget &window)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect frame = window.frameGeometry();
        frame.moveCenter(available.center());
        // A window larger than the screen keeps its title bar and left edge on it.
        frame.moveTopLeft(QPoint(std::max(frame.left(), available.left()),
                                 std::max(frame.top(), available.top())));
        window.move(frame.topLeft());
    }
}

} // namespace

QStringList MusicFolders(const QString &programFolder)
{
    return {QDir::currentPath(),
            QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KRUG_DATA_FROM_PROGRAM))),
            programFolder};
}

int RunProgram(int argc, char **argv)
{
    // The game's own options are read once before the window system is asked for,
    // so that --help, --version and a bad option are answered without a display.
    // Qt's own options (-platform NAME ...) are left to Qt and read again after it.
    {
        QStringList rawArguments;
        for (int i = 0; i < argc; ++i)
            rawArguments.append(QString::fromLocal8Bit(argv[i]));
        ProgramOptions early;
        QString error;
        if (!ParseProgramOptions(WithoutQtOptions(rawArguments), early, error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 2;
        }
        if (AnswerAtOnce(early))
            return 0;
    }
    const std::vector<char *> originalArguments(argv,
                                                argv + argc + 1); // Qt takes its own out of argv
    FontConfigurationAhead fontConfiguration;
    QApplication app(argc, argv);
    // The window's class (WM_CLASS) is the application's name, whatever the program
    // file is called; the menu entry names it as StartupWMClass, so that docks and
    // task bars match the window with the entry, as they do by the desktop file name
    // on Wayland.
    QCoreApplication::setApplicationName(QStringLiteral("krugoboy"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.krugoboy.Krugoboy"));
    ProgramOptions options;
    QString error;
    if (!ParseProgramOptions(app.arguments(), options, error) ||
        !CheckOptionFiles(options, error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    if (AnswerAtOnce(options))
        return 0;
    RestartScaledToFitIfNeeded(const_cast<char **>(originalArguments.data()));
    DataFiles::SetFolders(MusicFolders(QCoreApplication::applicationDirPath()));
    fontConfiguration.Wait();
    InstallFontFallback();
    // The face is chosen before the window is built, which takes its texts from it.
    Language::Install(options.language.isEmpty() ? Language::OfSystem() : options.language);
    Application::SetTitle(QCoreApplication::translate("TfmMain", "КРУГОБОЙ"));

    // A demo to play is read whole before anything runs.
    std::optional<DemoScript> demo;
    if (!options.playFile.isEmpty()) {
        demo = ReadDemoFile(options.playFile, DemoComponentsOfWindow(), error);
        if (!demo) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 2;
        }
    }
    DemoRecorder recorder;
    FrameTrace trace;
    // A write that fails stops the run; the files are put in place when it ends.
    bool writeFailed = false;
    const auto stopRun = [&writeFailed](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        writeFailed = true;
        Application::Terminate();
    };
    const auto endRun = [&](int code) {
        recorder.Finish();
        trace.Finish();
        return writeFailed ? 1 : code;
    };
    // A run that failed before it began leaves the files it names as they were.
    const auto failRun = [&](int code) {
        recorder.Output().Discard();
        trace.Output().Discard();
        return code;
    };
    std::vector<TfmMain::Observer *> observers;
    for (auto [file, observer] :
         {std::pair{options.recordFile, static_cast<TfmMain::Observer *>(&recorder)},
          std::pair{options.traceFile, static_cast<TfmMain::Observer *>(&trace)}}) {
        if (file.isEmpty())
            continue;
        OutputFile &output = observer == &recorder ? recorder.Output() : trace.Output();
        output.OnFailed = stopRun;
        const bool opened =
            observer == &recorder ? recorder.Open(file, error) : trace.Open(file, error);
        if (!opened) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            recorder.Output().Discard();
            return 2;
        }
        if (!output.TemporaryPath().isEmpty())
            std::fprintf(
                stderr,
                "%s is written as %s until the run ends; an interrupted run leaves it there\n",
                file.toUtf8().constData(), output.TemporaryPath().toUtf8().constData());
        observers.push_back(observer);
    }
    if (writeFailed)
        return endRun(1);

    // A live start shows its window before it loads the sound libraries; a demo
    // that plays has them from the first frame, as the recorded run had its sound.
    const bool soundAfterWindow = options.playFile.isEmpty();
    if (soundAfterWindow)
        MediaLibraries::HoldBack();
    std::unique_ptr<TfmMain> window;
    try {
        window = std::make_unique<TfmMain>(observers);
    } catch (const Exception &e) {
        return failRun(failStart(QString::fromLatin1(e.ClassName()), e.Message()));
    } catch (const std::exception &e) {
        return failRun(failStart(QStringLiteral("Exception"), QString::fromUtf8(e.what())));
    }
    if (writeFailed)
        return endRun(1);
    window->dxTimer.SetFrameRate(options.framesPerSecond);
    if (!options.recordFile.isEmpty())
        recorder.Attach(window.get());
    // The player's settings go on the window once the recorder has taken it as
    // built, so a demo records what they changed. A demo that plays runs as it was
    // recorded: the saved settings are neither read nor written.
    std::unique_ptr<SettingsStore> store;
    if (options.playFile.isEmpty())
        store = std::make_unique<SettingsStore>(
            options.settingsFile.isEmpty() ? DefaultSettingsPath() : options.settingsFile);
    auto playerOptions = std::make_unique<PlayerOptions>(*window, std::move(store));
    playerOptions->ApplySaved();
    if (options.host || !options.join.isEmpty())
        playerOptions->ForNetMatch();
    // After the trace, so that the trace sees each frame once, as first run.
    std::unique_ptr<LocalSyncTest> syncTest;
    if (options.syncTestDepth > 0) {
        syncTest = std::make_unique<LocalSyncTest>(*window, options.syncTestDepth);
        window->AddObserver(syncTest.get());
    }
    std::unique_ptr<NetMatch> netMatch;
    if (options.host || !options.join.isEmpty()) {
        net::PumpOptions net;
        net.host = options.host;
        net.delay = options.delay;
        std::string why;
        if (options.host) {
            if (options.port > 0)
                net.port = std::uint16_t(options.port);
        } else if (JoinsByCode(options.join)) {
            net.code = meet::ParseCode(options.join.toStdString());
        } else {
            net::ParseAddress(options.join.toStdString(), net.address, net.port, why);
        }
        // A code needs a meeting server: the one named, or the game's own.
        const QString meetServer = !options.meet.isEmpty() ? options.meet
                                   : net.code              ? QStringLiteral(KRUG_MEET_SERVER)
                                                           : QString();
        if (!meetServer.isEmpty())
            net::ParseAddress(meetServer.toStdString(), net.meetHost, net.meetPort, why,
                              meet::kMeetDefaultPort);
        netMatch = std::make_unique<NetMatch>(
            *window, net, options.recordFile.isEmpty() ? nullptr : &recorder,
            options.traceFile.isEmpty() ? nullptr : &trace, std::move(demo));
        demo.reset();
        if (!netMatch->Start(error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            netMatch.reset();
            playerOptions.reset();
            window.reset();
            return failRun(1);
        }
    }
    std::unique_ptr<DemoPlayer> player;
    if (demo) {
        player = std::make_unique<DemoPlayer>(*window, std::move(*demo), options.framesPerSecond);
        player->Start();
    }
    centreOnScreen(*window);
    window->show();
    if (soundAfterWindow)
        MediaLibraries::AllowOncePainted(*window);
    if (playerOptions->Settings->FullScreen->Checked())
        playerOptions->SetFullScreen(true);
    int code = app.exec();
    playerOptions->Save();
    if (syncTest && syncTest->Failed())
        code = 3;
    bool neverMet = false;
    if (netMatch) {
        netMatch->Close();
        if (code == 0)
            code = netMatch->ExitCode();
        neverMet = code != 0 && !netMatch->Met(); // no answer from the host, ...
    }
    AudioDevice::LeaveOpenAtProgramEnd(); // the process's end closes it, without the wait
    window->mpMusic->CloseAtProgramEnd();
    player.reset();
    netMatch.reset();
    playerOptions.reset();
    window.reset();
    return neverMet ? failRun(code) : endRun(code);
}
