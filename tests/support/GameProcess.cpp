/*
 * Runs the game as a child process in a folder of the test's own. PrepareGameProcess sets up
 * folder and environment, RunGame launches through bash and collects exit code and output, and
 * PlayDemoInProcess adds the demo options and reads the trace back.
 */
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
    // A test's host asks no router of the machine's network to forward its port.
    env.insert(QStringLiteral("KRUGOBOY_NO_PORT_MAP"), QStringLiteral("1"));
    // The Russian face, whatever the machine's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // LANGUAGE can outrank LC_ALL when messages are chosen.
    env.remove(QStringLiteral("LANGUAGE"));
    game.setProcessEnvironment(env);
}

GameRun RunGame(const QString &folder, const QStringList &arguments, const QString &shellPrefix,
                bool display)
{
    QProcess game;
    PrepareGameProcess(game, folder);
    if (!display) {
        // Comes after the preparation, which copies these variables in from the test's own
        // environment.
        QProcessEnvironment env = game.processEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        game.setProcessEnvironment(env);
    }
    // Through the shell, so that its limits apply to the game.
    QString command = shellPrefix + QStringLiteral(" exec \"$0\" \"$@\"");
    // Bash takes the first word after the command as $0 and the rest as "$@", so arguments with
    // spaces arrive whole. The exec replaces the shell, so kill() and the exit code concern the
    // game itself.
    game.start(QStringLiteral("bash"),
               QStringList{"-c", command, QStringLiteral(KRUG_GAME_EXE)} + arguments);
    GameRun run;
    // After two minutes the game is killed and reaped, and the result keeps -1 with no output.
    if (!game.waitForFinished(120000)) {
        game.kill();
        game.waitForFinished();
        return run;
    }
    // An exit code means nothing after a crash, hence -1.
    run.exitCode = game.exitStatus() == QProcess::NormalExit ? game.exitCode() : -1;
    run.out = QString::fromUtf8(game.readAllStandardOutput());
    run.errors = QString::fromUtf8(game.readAllStandardError());
    return run;
}

DemoRun PlayDemoInProcess(const QString &demoPath, const QStringList &moreOptions)
{
    // Deleted on return, so the trace is read into memory before that.
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("trace.jsonl"));
    const GameRun game = RunGame(dir.path(), QStringList{"-platform", "offscreen", "--fps", "0",
                                                         "--play", demoPath, "--trace", tracePath} +
                                                 moreOptions);
    DemoRun run;
    run.exitCode = game.exitCode;
    run.errors = game.errors;
    QFile trace(tracePath);
    if (trace.open(QIODevice::ReadOnly))
        run.trace = trace.readAll();
    return run;
}
