#pragma once
// Where the game looks for the data files it reads by relative name (the music).
#include <QString>
#include <QStringList>

namespace DataFiles
{

// The folders looked in, in order. Until SetFolders is called: the working folder.
void SetFolders(const QStringList &folders);
QStringList Folders();

// The path of `name` in the first folder that holds it; an absolute `name` is
// taken as it stands. Empty when no folder holds it.
QString Find(const QString &name);

// "NAME in FOLDER, FOLDER, ...": for a message saying where a file was looked for.
QString WhereLookedFor(const QString &name);

} // namespace DataFiles
