#pragma once
// The window's typeface and how its sizes are counted. The layout is in pixels at
// 96 dots per inch, so a font size in points always means points * 96 / 72 pixels.
#include <QString>

inline const QString kFormFontFamily = QStringLiteral("Comic Sans MS");
// Its stand-in (Debian's fonts-sil-andika): a friendly primer-style family whose
// Cyrillic letters have about the window font's widths, so captions fit their
// controls (hand-lettered families made for Japanese set Cyrillic at full width).
inline const QString kFallbackFontFamily = QStringLiteral("Andika");
// The window font's distance from one line to the next, per pixel of its size (its
// ascent and descent; it has no extra leading). The stand-in's is larger.
inline constexpr double kFormFontLinePitch = 1.394;

// Where the window's typeface is not installed, lets the stand-in take its place
// everywhere and returns the stand-in's family (empty when none is needed or the
// stand-in is missing too). Call once after the application object exists.
QString InstallFontFallback();

int PixelsForPoints(int points);
int PointsForPixels(int pixels);
