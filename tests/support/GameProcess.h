#pragma once
// The game run as a process of a test's own.
#include <QProcess>
#include <QString>

// Readies `game` to run in `folder`: the music copied there, and SDL's dummy
// driver standing in for the sound card.
void PrepareGameProcess(QProcess &game, const QString &folder);
