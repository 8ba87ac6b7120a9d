#include "shell/ProgramStart.h"

#include "desktop/Application.h"
#include "desktop/AudioDevice.h"
#include "desktop/Fonts.h"
#include "desktop/MediaLibraries.h"
#include "platform/DataFiles.h"
#include "platform/Exceptions.h"
#include "shell/DemoPlayer.h"
#include "shell/Language.h"
#include "shell/LocalSyncTest.h"
#include "shell/NetMatch.h"
#include "shell/OnlinePlay.h"
#include "shell/PlayerOptions.h"
#include "shell/ProgramOptions.h"
#include "shell/RunFiles.h"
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
#include <utility>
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

// The game's own options are read once before the window system is asked for,
// so that --help, --version and a bad option are answered without a display.
// Qt's own options (-platform NAME ...) are left to Qt and read again after it.
std::optional<int> answerBeforeTheDisplay(int argc, char **argv)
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
    return std::nullopt;
}

// The options with Qt's taken out, and the files they name checked; the exit
// code when the program ends here.
std::optional<int> readOptions(const QStringList &arguments, ProgramOptions &options)
{
    QString error;
    if (!ParseProgramOptions(arguments, options, error) || !CheckOptionFiles(options, error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    if (AnswerAtOnce(options))
        return 0;
    return std::nullopt;
}

// The window's class (WM_CLASS) is the application's name, whatever the program
// file is called; the menu entry names it as StartupWMClass, so that docks and
// task bars match the window with the entry, as they do by the desktop file name
// on Wayland.
void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("krugoboy"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.krugoboy.Krugoboy"));
}

// The music's folders, the fonts and the face, before the window is built, which
// takes its texts from them.
void prepareTheLooks(const ProgramOptions &options, FontConfigurationAhead &fontConfiguration)
{
    DataFiles::SetFolders(MusicFolders(QCoreApplication::applicationDirPath()));
    fontConfiguration.Wait();
    InstallFontFallback();
    Language::Install(options.language.isEmpty() ? Language::OfSystem() : options.language);
    Application::SetTitle(QCoreApplication::translate("TfmMain", "КРУГОБОЙ"));
}

// The window, or the exit code of a start that failed (the box already shown).
std::unique_ptr<TfmMain> buildWindow(const std::vector<TfmMain::Observer *> &observers, int &failed)
{
    try {
        return std::make_unique<TfmMain>(observers);
    } catch (const Exception &e) {
        failed = failStart(QString::fromLatin1(e.ClassName()), e.Message());
    } catch (const std::exception &e) {
        failed = failStart(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    return nullptr;
}

// The player's settings go on the window once the recorder has taken it as
// built, so a demo records what they changed. A demo that plays runs as it was
// recorded: the saved settings are neither read nor written.
// A net match of any kind: a host, a guest or a watcher.
bool playsOnline(const ProgramOptions &options)
{
    return options.host || !options.join.isEmpty() || !options.watch.isEmpty();
}

std::unique_ptr<PlayerOptions> applyPlayerOptions(TfmMain &window, const ProgramOptions &options)
{
    std::unique_ptr<SettingsStore> store;
    if (options.playFile.isEmpty())
        store = std::make_unique<SettingsStore>(
            options.settingsFile.isEmpty() ? DefaultSettingsPath() : options.settingsFile);
    auto playerOptions = std::make_unique<PlayerOptions>(window, std::move(store));
    playerOptions->ApplySaved();
    if (playsOnline(options))
        playerOptions->ForNetMatch();
    return playerOptions;
}

// --sync-test: after the trace, so that the trace sees each frame once, as first run.
std::unique_ptr<LocalSyncTest> syncTestOn(TfmMain &window, const ProgramOptions &options)
{
    if (options.syncTestDepth <= 0)
        return nullptr;
    auto syncTest = std::make_unique<LocalSyncTest>(window, options.syncTestDepth);
    window.AddObserver(syncTest.get());
    return syncTest;
}

// --play without a net match: the demo plays on the window.
std::unique_ptr<DemoPlayer> startDemo(TfmMain &window, DemoScript demo,
                                      const ProgramOptions &options)
{
    auto player = std::make_unique<DemoPlayer>(window, std::move(demo), options.framesPerSecond);
    player->Start();
    return player;
}

// Centred, shown, and in full screen when the player chose it; the sound
// libraries load once it is painted when they wait for it.
void showWindow(TfmMain &window, PlayerOptions &playerOptions, bool soundAfterWindow)
{
    centreOnScreen(window);
    window.show();
    if (soundAfterWindow)
        MediaLibraries::AllowOncePainted(window);
    if (playerOptions.Settings->FullScreen->Checked())
        playerOptions.SetFullScreen(true);
}

// A host asks its router to forward its port unless told not to.
bool mapsPort(const ProgramOptions &options)
{
    return options.portMap && qEnvironmentVariableIsEmpty("KRUGOBOY_NO_PORT_MAP");
}

// How a net match finds its peer: the host's port, the guest's address or code,
// the meeting server a code needs (the one named, or the game's own).
// A code needs a meeting server: the one named, or the one in the settings.
net::PumpOptions netOptionsOf(const ProgramOptions &options, const QString &keptMeetServer)
{
    // A watcher names its match as a guest does.
    const QString match = options.watch.isEmpty() ? options.join : options.watch;
    const bool byCode = !options.host && JoinsByCode(match);
    const QString meetServer = !options.meet.isEmpty() ? options.meet
                               : byCode                ? keptMeetServer
                                                       : QString();
    net::PumpOptions net =
        NetMatchOptions(options.host, options.port, match, meetServer, options.delay);
    net.mapPort = mapsPort(options);
    net.watch = !options.watch.isEmpty();
    return net;
}

// A demo to play is read whole before anything runs; false when it cannot be
// (said on standard error).
bool readDemo(const ProgramOptions &options, std::optional<DemoScript> &demo)
{
    if (options.playFile.isEmpty())
        return true;
    QString error;
    demo = ReadDemoFile(options.playFile, DemoComponentsOfWindow(), error);
    if (!demo)
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return demo.has_value();
}

// The run's way into a net match: the command line's, or the menu's online screen.
struct NetPlay {
    std::unique_ptr<NetMatch> match;
    std::unique_ptr<OnlinePlay> online;

    NetMatch *Running() const { return match ? match.get() : online ? online->Match() : nullptr; }
};

// The command line's net match takes the demo to play with it; a run that is
// neither a net match already nor a demo gets the way online from the menu.
// false when the command line's match could not start (said on standard error).
bool startNetPlay(NetPlay &net, TfmMain &window, PlayerOptions &playerOptions,
                  const ProgramOptions &options, RunFiles &files, std::optional<DemoScript> &demo)
{
    if (!options.meet.isEmpty())
        playerOptions.OverrideMeetServer(options.meet);
    if (playsOnline(options)) {
        net.match = std::make_unique<NetMatch>(
            window, netOptionsOf(options, playerOptions.MeetServer()), files.Recorder(),
            files.Trace(), std::exchange(demo, std::nullopt));
        QString error;
        if (net.match->Start(error))
            return true;
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        net.match.reset();
        return false;
    }
    if (demo)
        return true;
    OnlinePlay::Setup setup;
    setup.delay = options.delay;
    setup.trace = files.Trace();
    setup.recorder = files.Recorder();
    setup.mapPort = mapsPort(options);
    if (!options.lan.isEmpty()) {
        std::string why; // the option was checked when it was read
        net::ParseAddress(options.lan.toStdString(), setup.lan.broadcast, setup.lan.port, why,
                          net::kLanPort);
    }
    net.online = std::make_unique<OnlinePlay>(window, playerOptions, setup);
    return true;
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
    if (const std::optional<int> answered = answerBeforeTheDisplay(argc, argv))
        return *answered;
    const std::vector<char *> originalArguments(argv,
                                                argv + argc + 1); // Qt takes its own out of argv
    FontConfigurationAhead fontConfiguration;
    QApplication app(argc, argv);
    nameTheApplication();
    ProgramOptions options;
    if (const std::optional<int> answered = readOptions(app.arguments(), options))
        return *answered;
    RestartScaledToFitIfNeeded(const_cast<char **>(originalArguments.data()));
    prepareTheLooks(options, fontConfiguration);

    std::optional<DemoScript> demo;
    if (!readDemo(options, demo))
        return 2;
    RunFiles files;
    if (!files.Open(options))
        return 2;
    if (files.WriteFailed())
        return files.End(1);
    // A live start shows its window before it loads the sound libraries; a demo
    // that plays has them from the first frame, as the recorded run had its sound.
    const bool soundAfterWindow = options.playFile.isEmpty();
    if (soundAfterWindow)
        MediaLibraries::HoldBack();
    int failed = 1;
    std::unique_ptr<TfmMain> window = buildWindow(files.Observers(), failed);
    if (!window)
        return files.Discard(failed);
    if (files.WriteFailed())
        return files.End(1);
    window->dxTimer.SetFrameRate(options.framesPerSecond);
    files.Attach(*window);
    std::unique_ptr<PlayerOptions> playerOptions = applyPlayerOptions(*window, options);
    const std::unique_ptr<LocalSyncTest> syncTest = syncTestOn(*window, options);
    NetPlay net;
    if (!startNetPlay(net, *window, *playerOptions, options, files, demo)) {
        playerOptions.reset();
        window.reset();
        return files.Discard(1);
    }
    std::unique_ptr<DemoPlayer> player;
    if (demo)
        player = startDemo(*window, std::move(*demo), options);
    showWindow(*window, *playerOptions, soundAfterWindow);
    int code = app.exec();
    playerOptions->Save();
    if (syncTest && syncTest->Failed())
        code = 3;
    bool neverMet = false;
    if (NetMatch *match = net.Running())
        match->Close();
    // The command line's run is its net match; a menu's run goes on after its matches.
    if (net.match) {
        if (code == 0)
            code = net.match->ExitCode();
        neverMet = code != 0 && !net.match->Met(); // no answer from the host, ...
    }
    AudioDevice::LeaveOpenAtProgramEnd(); // the process's end closes it, without the wait
    window->mpMusic->CloseAtProgramEnd();
    player.reset();
    net.online.reset();
    net.match.reset();
    playerOptions.reset();
    window.reset();
    return neverMet ? files.Discard(code) : files.End(code);
}
