#pragma once
// SDL, SDL_mixer and FluidSynth, loaded when first needed rather than with the
// program: together with the codecs and sound servers they bring they are about
// half the libraries of the process, and the menu shows without them. The
// desktop library's own sources reach their functions through MediaFunctions.h.
//
// A start that shows its window first holds them back (HoldBack) until the window
// is painted (AllowOncePainted); a need that cannot wait (a match start's sound
// set-up, a test, a demo) loads them at once.
#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace MediaLibraries
{

// Loads the libraries unless they are in (on any thread; a second caller waits for
// the first). False, with *reason set, when one of them or one of its functions
// cannot be had; the answer stays the same for the rest of the run.
bool Require(QString *reason = nullptr);
bool Loaded();

// Before the window is built: calls that can wait (WhenLoaded, WaitAllowed) wait
// until the libraries are loaded, which AllowOncePainted does once `window` has
// been painted (or a second has passed without a paint).
void HoldBack();
void AllowOncePainted(QWidget &window);

// Runs `call` on the main thread once the libraries are in: at once when they are
// or nothing holds them back (loading them first), else after they have loaded.
// Dropped when `context` is gone by then.
void WhenLoaded(QObject *context, std::function<void()> call);

// For a thread of its own: waits while the libraries are held back and `stop` is
// false (Wake makes it look again), then Require. False when stopped or not loaded.
bool WaitAllowed(const std::function<bool()> &stop, QString *reason = nullptr);
void Wake();

} // namespace MediaLibraries
