#include "desktop/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <cmath>

#include <fontconfig/fontconfig.h>

QString InstallFontFallback()
{
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(kFormFontFamily, Qt::CaseInsensitive))
        return {};
    if (!installed.contains(kFallbackFontFamily, Qt::CaseInsensitive))
        return {}; // the font matcher's own choice is all that is left
    QFont::insertSubstitution(kFormFontFamily, kFallbackFontFamily);
    return kFallbackFontFamily;
}

FontConfigurationAhead::FontConfigurationAhead() : reader_([] { FcInit(); }) {}

// Destroying a std::thread that is still joinable ends the program.
FontConfigurationAhead::~FontConfigurationAhead()
{
    Wait();
}

void FontConfigurationAhead::Wait()
{
    // False after an earlier Wait, so the destructor may wait again.
    if (reader_.joinable())
        reader_.join();
}

int PixelsForPoints(int points)
{
    // 12 points give 16 pixels; 10 give 13.33, so 13.
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

int PointsForPixels(int pixels)
{
    return static_cast<int>(std::lround(pixels * 72.0 / 96.0));
}
