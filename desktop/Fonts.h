#pragma once
// The window's typeface and how its sizes are counted. The layout is in pixels at
// 96 dots per inch, so a font size in points always means points * 96 / 72 pixels.
#include <QString>
#include <thread>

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

// Reads the system's font configuration (about 7 ms) on a thread of its own, beside
// the application's start; Wait before the first font is asked for.
class FontConfigurationAhead
{
  public:
    FontConfigurationAhead();
    ~FontConfigurationAhead();
    FontConfigurationAhead(const FontConfigurationAhead &) = delete;
    FontConfigurationAhead &operator=(const FontConfigurationAhead &) = delete;
    void Wait();

  private:
    std::thread reader_;
};

int PixelsForPoints(int points);
int PointsForPixels(int pixels);
