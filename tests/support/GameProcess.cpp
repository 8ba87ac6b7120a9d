#include "support/GameProcess.h"

#include <QDir>
#include <QFile>

void PrepareGameProcess(QProcess &game, const QString &folder)
{
    QFile::copy(QStringLiteral(KRUG_BINARY_DIR "/generated/Angel.mid"),
                QDir(folder).filePath(QStringLiteral("Angel.mid")));
    game.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    game.setProcessEnvironment(env);
}
