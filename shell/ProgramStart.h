#pragma once
// Program start: the application's title, the one window, the message loop.
#include <QString>
#include <QStringList>

// The folders the music file is looked for in: the working folder, the installed
// data folder (found from the program's own folder), the program's folder.
QStringList MusicFolders(const QString &programFolder);

// Runs the game; returns the exit code (1 when the window cannot be built).
int RunProgram(int argc, char **argv);
