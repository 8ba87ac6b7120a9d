#include "shell/ProgramStart.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/Fonts.h"
#include "shell/TfmMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <cstdio>
#include <memory>

namespace {

const char *const kUsage = "usage: krugoboy [--fps N]\n"
                           "  --fps N   frames per second, 0 for no cap (default 100)\n";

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
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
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
            ++i;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            error = QString::fromLatin1(kUsage);
            return false;
        } else {
            error = QStringLiteral("unknown option: %1\n%2").arg(arg, QString::fromLatin1(kUsage));
            return false;
        }
    }
    return true;
}

int RunProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProgramOptions options;
    QString error;
    if (!ParseProgramOptions(app.arguments(), options, error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    InstallFontFallback();
    Application::SetTitle(QStringLiteral("КРУГОБОЙ"));

    std::unique_ptr<TfmMain> window;
    try {
        window = std::make_unique<TfmMain>();
    } catch (const Exception &e) {
        return failStart(QString::fromLatin1(e.ClassName()), e.Message());
    } catch (const std::exception &e) {
        return failStart(QStringLiteral("Exception"), QString::fromUtf8(e.what()));
    }
    window->dxTimer.SetFrameRate(options.framesPerSecond);
    centreOnScreen(*window);
    window->show();
    const int code = app.exec();
    window.reset();
    return code;
}
