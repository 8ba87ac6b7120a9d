#include "shell/WindowFit.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{

// Room for a window manager's frame and title bar, in scaled pixels.
constexpr int kFrameWidth = 16, kFrameHeight = 40;
// Set for the fresh start, so that it never starts again itself.
constexpr const char *kRestartedMark = "KRUGOBOY_SCALE_FITTED";

} // namespace

double FittingScale(QSize window, QSize available, double current)
{
    const double across = double(available.width()) / (window.width() + kFrameWidth);
    const double down = double(available.height()) / (window.height() + kFrameHeight);
    const double ratio = std::min(across, down);
    if (ratio >= 1 || current <= 0)
        return current;
    return std::max(0.05, std::floor(current * ratio * 20) / 20);
}

void RestartScaledToFitIfNeeded(char **argv)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    if (qEnvironmentVariableIsSet(kRestartedMark)) {
        qunsetenv(kRestartedMark);
        return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double current = screen->devicePixelRatio();
    const double fitting =
        FittingScale(kMainWindowSize, screen->availableGeometry().size(), current);
    if (fitting >= current)
        return;
    // QT_SCALE_FACTOR multiplies whatever scale the desktop asks for.
    bool ok = false;
    double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || asked <= 0)
        asked = 1;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(asked * fitting / current, 'g', 6));
    qputenv(kRestartedMark, "1");
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    // Could not start again: go on at the desktop's scale.
    qunsetenv(kRestartedMark);
}
