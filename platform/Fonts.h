#pragma once
// The window's typeface and how its sizes are counted. The layout is in pixels at
// 96 dots per inch, so a font size in points always means points * 96 / 72 pixels.
#include <QString>

inline const QString kFormFontFamily = QStringLiteral("Comic Sans MS");
// A casual hand-lettered family with Cyrillic, shipped by Debian (fonts-klee).
inline const QString kFallbackFontFamily = QStringLiteral("Klee One");

// Where the window's typeface is not installed, lets the fallback family stand in
// for it everywhere. Call once after the application object exists.
void InstallFontFallback();

int PixelsForPoints(int points);
int PointsForPixels(int pixels);
