#include "shell/ProgramStart.h"

#include "desktop/Application.h"
#include "desktop/AudioDevice.h"
#include "desktop/Fonts.h"
#include "platform/DataFiles.h"
#include "platform/Exceptions.h"
#include "shell/DemoSession.h"
#include "shell/LocalSyncTest.h"
#include "shell/NetMatch.h"
#include "shell/OutputFile.h"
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
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace
{

const char *const kUsage =
    "usage: krugoboy [--fps N] [--record FILE | --play FILE] [--trace FILE] [--sync-test N]\n"
    "       krugoboy --host [PORT] | --join ADDRESS[:PORT] [--delay N] [--play FILE]\n"
    "                [--record FILE] [--trace FILE]\n"
    "       krugoboy --help | --version\n"
    "  --fps N         frames per second, 0 for no cap (default 100)\n"
    "  --record FILE   write a demo of this run to FILE\n"
    "  --play FILE     play the demo in FILE back, then end\n"
    "  --trace FILE    write one JSON line per frame and handler to FILE\n"
    "  --sync-test N   after every frame go back N frames (1 to 64) and run them\n"
    "                  again, checking that the match comes out the same\n"
    "  --host [PORT]   wait for one player to join a net match, and play red\n"
    "                  (port 27960 unless told)\n"
    "  --join ADDRESS[:PORT]  join the net match of the host at ADDRESS, and play blue\n"
    "  --delay N       in a net match, frames (0 to 8) between a key and its frame\n"
    "  -h, --help      print these options and end\n"
    "  --version       print the version and end\n";

// The arguments without what looks like one of Qt's own options: a word with a
// single dash, and the word after it when that has no dash (its value). The
// values of the game's own options stay, whatever they look like.
QStringList withoutQtOptions(const QStringList &arguments)
{
    static const QStringList takesValue{QStringLiteral("--fps"), QStringLiteral("--record"),
                                        QStringLiteral("--play"), QStringLiteral("--trace")};
    QStringList kept{arguments.value(0)};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (takesValue.contains(arg)) {
            kept << arguments.mid(i, 2);
            ++i;
        } else if (arg.startsWith('-') && !arg.startsWith(QLatin1String("--")) &&
                   arg != QLatin1String("-h")) {
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith('-'))
                ++i;
        } else {
            kept << arg;
        }
    }
    return kept;
}

// --help and --version: prints the answer and says whether there was one.
bool answerAtOnce(const ProgramOptions &options)
{
    if (options.help)
        std::fputs(kUsage, stdout);
    else if (options.version)
        std::printf("krugoboy %s\n", KRUG_VERSION);
    return options.help || options.version;
}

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

// Two of --play, --record and --trace naming one file would write over it (or
// over each other): refused, by the path the names resolve to.
bool checkFileNames(const ProgramOptions &options, QString &error)
{
    const struct {
        const char *option;
        const QString &file;
    } files[] = {{"--play", options.playFile},
                 {"--record", options.recordFile},
                 {"--trace", options.traceFile}};
    for (size_t i = 0; i < std::size(files); ++i)
        for (size_t j = i + 1; j < std::size(files); ++j) {
            if (files[i].file.isEmpty() || files[j].file.isEmpty() ||
                ResolvedPath(files[i].file) != ResolvedPath(files[j].file))
                continue;
            error = QStringLiteral("%1 and %2 name the same file: %3")
                        .arg(QLatin1String(files[i].option), QLatin1String(files[j].option),
                             files[j].file);
            return false;
        }
    return true;
}

} // namespace

bool ParseProgramOptions(const QStringList &arguments, ProgramOptions &options, QString &error)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--fps")) {
            bool ok = false;
            const int fps = i + 1 < arguments.size() ? arguments[i + 1].toInt(&ok) : 0;
            if (!ok || fps < 0 || fps > 100000) {
                error = QStringLiteral("--fps needs a whole number from 0 to 100000");
                return false;
            }
            options.framesPerSecond = fps;
            options.fpsGiven = true;
            ++i;
        } else if (arg == QLatin1String("--host")) {
            options.host = true;
            bool ok = false;
            const int port = i + 1 < arguments.size() ? arguments[i + 1].toInt(&ok) : 0;
            if (ok) {
                if (port < 1 || port > 65535) {
                    error = QStringLiteral("--host: the port must be 1 to 65535");
                    return false;
                }
                options.port = port;
                ++i;
            }
        } else if (arg == QLatin1String("--join")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("--join needs the host's ADDRESS[:PORT]");
                return false;
            }
            options.join = arguments[++i];
            std::string host, why;
            std::uint16_t port = 0;
            if (!net::ParseAddress(options.join.toStdString(), host, port, why)) {
                error = QStringLiteral("--join: %1").arg(QString::fromStdString(why));
                return false;
            }
        } else if (arg == QLatin1String("--delay")) {
            bool ok = false;
            const int delay = i + 1 < arguments.size() ? arguments[i + 1].toInt(&ok) : -1;
            if (!ok || delay < 0 || delay > net::kMaxDelay) {
                error = QStringLiteral("--delay needs a whole number of frames from 0 to 8");
                return false;
            }
            options.delay = delay;
            ++i;
        } else if (arg == QLatin1String("--sync-test")) {
            bool ok = false;
            const int depth = i + 1 < arguments.size() ? arguments[i + 1].toInt(&ok) : 0;
            if (!ok || depth < 1 || depth > 64) {
                error = QStringLiteral("--sync-test needs a whole number of frames from 1 to 64");
                return false;
            }
            options.syncTestDepth = depth;
            ++i;
        } else if (arg == QLatin1String("--record") || arg == QLatin1String("--play") ||
                   arg == QLatin1String("--trace")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("%1 needs a file name").arg(arg);
                return false;
            }
            QString &file = arg == QLatin1String("--record") ? options.recordFile
                            : arg == QLatin1String("--play") ? options.playFile
                                                             : options.traceFile;
            file = arguments[++i];
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            return true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
            return true;
        } else {
            error = QStringLiteral("unknown option: %1\n%2").arg(arg, QString::fromLatin1(kUsage));
            return false;
        }
    }
    const bool net = options.host || !options.join.isEmpty();
    if (options.host && !options.join.isEmpty()) {
        error = QStringLiteral("--host and --join cannot be used together");
        return false;
    }
    // A scripted peer records the match it played with the other peer.
    if (!net && !options.recordFile.isEmpty() && !options.playFile.isEmpty()) {
        error = QStringLiteral("--record and --play cannot be used together");
        return false;
    }
    if (net && (options.fpsGiven || options.syncTestDepth > 0)) {
        error = QStringLiteral("a net match runs at 100 frames a second: --fps and --sync-test "
                               "cannot be used with --host or --join");
        return false;
    }
    if (!net && options.delay > 0) {
        error = QStringLiteral("--delay needs --host or --join");
        return false;
    }
    return true;
}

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
        if (!ParseProgramOptions(withoutQtOptions(rawArguments), early, error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 2;
        }
        if (answerAtOnce(early))
            return 0;
    }
    const std::vector<char *> originalArguments(argv,
                                                argv + argc + 1); // Qt takes its own out of argv
    FontConfigurationAhead fontConfiguration;
    QApplication app(argc, argv);
    ProgramOptions options;
    QString error;
    if (!ParseProgramOptions(app.arguments(), options, error) || !checkFileNames(options, error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    if (answerAtOnce(options))
        return 0;
    RestartScaledToFitIfNeeded(const_cast<char **>(originalArguments.data()));
    DataFiles::SetFolders(MusicFolders(QCoreApplication::applicationDirPath()));
    fontConfiguration.Wait();
    InstallFontFallback();
    Application::SetTitle(QStringLiteral("КРУГОБОЙ"));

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

    std::unique_ptr<TfmMain> window;
    try {
        window = std::make_unique<TfmMain>(observers);
    } catch (const Exception &e) {
        return endRun(failStart(QString::fromLatin1(e.ClassName()), e.Message()));
    } catch (const std::exception &e) {
        return endRun(failStart(QStringLiteral("Exception"), QString::fromUtf8(e.what())));
    }
    if (writeFailed)
        return endRun(1);
    window->dxTimer.SetFrameRate(options.framesPerSecond);
    if (!options.recordFile.isEmpty())
        recorder.Attach(window.get());
    if (!options.traceFile.isEmpty())
        trace.Attach(window.get());
    // After the trace, so that the trace sees each frame once, as first run.
    std::unique_ptr<LocalSyncTest> syncTest;
    if (options.syncTestDepth > 0) {
        syncTest = std::make_unique<LocalSyncTest>(*window, options.syncTestDepth);
        window->AddObserver(syncTest.get());
    }
    std::unique_ptr<NetMatch> netMatch;
    if (options.host || !options.join.isEmpty()) {
        NetOptions net;
        net.host = options.host;
        net.delay = options.delay;
        if (options.host) {
            if (options.port > 0)
                net.port = std::uint16_t(options.port);
        } else {
            std::string why;
            net::ParseAddress(options.join.toStdString(), net.address, net.port, why);
        }
        netMatch = std::make_unique<NetMatch>(
            *window, net, options.recordFile.isEmpty() ? nullptr : &recorder,
            options.traceFile.isEmpty() ? nullptr : &trace, std::move(demo));
        demo.reset();
        if (!netMatch->Start(error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            netMatch.reset();
            window.reset();
            return endRun(1);
        }
    }
    std::unique_ptr<DemoPlayer> player;
    if (demo) {
        player = std::make_unique<DemoPlayer>(*window, std::move(*demo), options.framesPerSecond);
        player->Start();
    }
    centreOnScreen(*window);
    window->show();
    int code = app.exec();
    if (syncTest && syncTest->Failed())
        code = 3;
    if (netMatch) {
        netMatch->Close();
        if (code == 0)
            code = netMatch->ExitCode();
    }
    AudioDevice::LeaveOpenAtProgramEnd(); // the process's end closes it, without the wait
    window->mpMusic->CloseAtProgramEnd();
    player.reset();
    netMatch.reset();
    window.reset();
    return endRun(code);
}
