#pragma once
// The game run as a process of a test's own.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Readies `game` to run in `folder`: the music copied there, SDL's dummy
// driver standing in for the sound card, and the player's settings kept there.
void PrepareGameProcess(QProcess &game, const QString &folder);

// A demo played through the real program without a window, at full speed: its
// exit code, what it said, and the trace it wrote (empty when none).
struct DemoRun {
    int exitCode = -1; // -1: it did not end in time
    QString errors;
    QByteArray trace;
};
DemoRun PlayDemoInProcess(const QString &demoPath, const QStringList &moreOptions = {});
