#pragma once
// Program start: the application's title, the one window, the message loop.
#include <QStringList>

struct ProgramOptions {
    int framesPerSecond = 100; // 0: frames back to back, no cap
};

// Reads the game's own options; a bad one gives a message and false.
bool ParseProgramOptions(const QStringList &arguments, ProgramOptions &options, QString &error);

// Runs the game; returns the exit code (1 when the window cannot be built).
int RunProgram(int argc, char **argv);
