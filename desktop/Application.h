#pragma once
// What the game needs of its application object: its title (the caption of the
// error boxes), ending the run, and the error guard that every handler and frame
// runs through.
#include <QString>
#include <functional>

namespace Application
{

void SetTitle(const QString &title);
const QString &Title();

// Asks the message loop to end; it ends at the quit message. No frame runs
// in between.
void Terminate();
bool Terminating();
// Forgets a request that no loop took (tests that stay in one process).
void CancelTerminate();

// Shows an error as the message loop does: a critical box captioned with the
// title. Tests replace the box with a recorder.
using ErrorReporter = std::function<void(const QString &caption, const QString &text)>;
// Empty: the real message box. Gives back the reporter it replaces.
ErrorReporter SetErrorReporter(ErrorReporter reporter);
// The box text: the message, with a full stop added when its last character
// codes above the full stop.
QString ErrorBoxText(const QString &message);
void ShowException(const QString &message);
// True while an error box is up: the message loop is busy reporting, so the idle
// step (the frames) waits until the player has closed it.
bool ReportingError();

// Runs a handler or a frame: an error ends it there and is reported; the loop goes on.
void Guarded(const std::function<void()> &handler);

} // namespace Application
