#include "support/GameProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

void PrepareGameProcess(QProcess &game, const QString &folder)
{
    QFile::copy(QStringLiteral(KRUG_BINARY_DIR "/generated/Angel.mid"),
                QDir(folder).filePath(QStringLiteral("Angel.mid")));
    game.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    // The player's settings of a test's run stay in its folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
    // The Russian face, whatever the machine's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    game.setProcessEnvironment(env);
}

DemoRun PlayDemoInProcess(const QString &demoPath, const QStringList &moreOptions)
{
    DemoRun run;
    QTemporaryDir dir;
    QProcess game;
    PrepareGameProcess(game, dir.path());
    const QString tracePath = dir.filePath(QStringLiteral("trace.jsonl"));
    game.start(QStringLiteral(KRUG_GAME_EXE),
               QStringList{"-platform", "offscreen", "--fps", "0", "--play", demoPath, "--trace",
                           tracePath} +
                   moreOptions);
    if (!game.waitForFinished(120000)) {
        game.kill();
        game.waitForFinished();
        return run;
    }
    run.exitCode = game.exitCode();
    run.errors = QString::fromUtf8(game.readAllStandardError());
    QFile trace(tracePath);
    if (trace.open(QIODevice::ReadOnly))
        run.trace = trace.readAll();
    return run;
}
