#pragma once
// The main window has a fixed size in the desktop's scaled pixels. When the
// desktop's scale factor would make it larger than the screen's free area, the
// program starts itself again under a smaller QT_SCALE_FACTOR, so that the whole
// window, scaled as one, fits on the screen.
#include <QSize>

inline constexpr QSize kMainWindowSize{792, 613}; // fmMain's fixed size (TfmMain.ui)

// The largest scale factor, at most `current` and in steps of 1/20, under which a
// window of `window` pixels (and room for its frame) fits into `available`; both
// sizes are in pixels of the scale `current`.
double FittingScale(QSize window, QSize available, double current);

// Once the application is up: returns when the window fits the primary screen (or
// on a platform without screens of its own), otherwise replaces the process with
// a fresh start of `argv` (the arguments as main got them) under the fitting scale.
void RestartScaledToFitIfNeeded(char **argv);
