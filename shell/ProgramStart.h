#pragma once
// Program start: the application's title, the one window, the message loop.
#include <QStringList>

#include <QString>

struct ProgramOptions {
    int framesPerSecond = 100; // 0: frames back to back, no cap
    QString recordFile;        // --record: write a demo of this run
    QString playFile;          // --play: run a demo instead of real input
    QString traceFile;         // --trace: one JSON line per frame and handler
};

// Reads the game's own options; a bad one gives a message and false.
bool ParseProgramOptions(const QStringList &arguments, ProgramOptions &options, QString &error);

// Runs the game; returns the exit code (1 when the window cannot be built).
int RunProgram(int argc, char **argv);
