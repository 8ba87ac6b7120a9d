#pragma once
// Program start: the application's title, the one window, the message loop.
#include <QStringList>

#include <QString>

struct ProgramOptions {
    int framesPerSecond = 100; // 0: frames back to back, no cap
    QString recordFile;        // --record: write a demo of this run
    QString playFile;          // --play: run a demo instead of real input
    QString traceFile;         // --trace: one JSON line per frame and handler
    int syncTestDepth = 0;     // --sync-test N: every frame is run again N frames later
    bool host = false;         // --host [PORT]: wait for a guest and play red against it
    QString join;              // --join ADDRESS[:PORT]: play blue against that host
    int port = 0;              // --host's port, 0 for the default
    int delay = 0;             // --delay N: frames between a key and its frame in a net match
    bool fpsGiven = false;
    bool help = false;    // --help: print the options and end
    bool version = false; // --version: print the version and end
};

// Reads the game's own options; a bad one gives a message and false. --help and
// --version end the reading at once.
bool ParseProgramOptions(const QStringList &arguments, ProgramOptions &options, QString &error);

// The folders the music file is looked for in: the working folder, the installed
// data folder (found from the program's own folder), the program's folder.
QStringList MusicFolders(const QString &programFolder);

// Runs the game; returns the exit code (1 when the window cannot be built).
int RunProgram(int argc, char **argv);
