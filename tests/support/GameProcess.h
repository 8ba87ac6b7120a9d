#pragma once
// The game run as a process of a test's own.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Readies `game` to run in `folder`: the music copied there, SDL's dummy
// driver standing in for the sound card, and the player's settings kept there.
void PrepareGameProcess(QProcess &game, const QString &folder);

// How a run of the game ended and what it said.
struct GameRun {
    int exitCode = -1; // -1: it crashed or did not end in time
    QString out, errors;
};
// Runs the game in `folder`, readied as above, and waits for its end.
// `shellPrefix`: shell commands run first (limits), each ending in a semicolon.
// Without `display` it has no display to talk to.
GameRun RunGame(const QString &folder, const QStringList &arguments,
                const QString &shellPrefix = {}, bool display = true);

// A demo played through the real program without a window, at full speed: its
// exit code, what it said, and the trace it wrote (empty when none).
struct DemoRun {
    int exitCode = -1; // -1: it did not end in time
    QString errors;
    QByteArray trace;
};
DemoRun PlayDemoInProcess(const QString &demoPath, const QStringList &moreOptions = {});
