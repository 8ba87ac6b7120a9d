#pragma once
// The game's command line: what each option sets, and the runs it refuses.
//
// Adding an option: a field here and one row in the table in ProgramOptions.cpp
// (its name, its value's name, its line of help, how it is read).
#include <QString>
#include <QStringList>

struct ProgramOptions {
    int framesPerSecond = 100; // 0: frames back to back, no cap
    QString recordFile;        // --record: write a demo of this run
    QString playFile;          // --play: run a demo instead of real input
    QString traceFile;         // --trace: one JSON line per frame and handler
    int syncTestDepth = 0;     // --sync-test N: every frame is run again N frames later
    bool host = false;         // --host [PORT]: wait for a guest and play red against it
    QString join;              // --join ADDRESS[:PORT] | CODE: play blue against that host
    QString meet;              // --meet HOST[:PORT]: the meeting server, for codes
    bool portMap = true;       // --no-port-map: the host asks no router to forward its port
    QString watch;             // --watch ADDRESS[:PORT] | CODE: watch that host's match
    int port = 0;              // --host's port, 0 for the default
    int delay = -1;            // --delay N: frames between a key and its frame; -1: by the link
    QString lan;               // --lan BROADCAST[:PORT]: where the local network is searched
    QString settingsFile;      // --settings FILE: keep the player's settings there
    QString language;          // --language en|ru: the face for this run; empty: the system's
    bool fpsGiven = false;
    bool help = false;    // --help: print the options and end
    bool version = false; // --version: print the version and end
};

// Reads the game's own options; a bad one, or a combination that cannot run,
// gives a message and false. --help and --version end the reading at once.
bool ParseProgramOptions(const QStringList &arguments, ProgramOptions &options, QString &error);

// Two of --play, --record and --trace naming one file (by the path the names
// resolve to) would write over it: a message and false.
bool CheckOptionFiles(const ProgramOptions &options, QString &error);

// The arguments without what looks like one of Qt's own options: a word with a
// single dash, and the word after it when that has no dash (its value). The
// values of the game's own options stay, whatever they look like.
QStringList WithoutQtOptions(const QStringList &arguments);

// --help and --version: prints the answer on standard output and says whether
// there was one.
bool AnswerAtOnce(const ProgramOptions &options);

// Whether --join names a match code rather than an address: a code's letters
// only (dashes and spaces allowed), never a dot or a colon.
bool JoinsByCode(const QString &join);
