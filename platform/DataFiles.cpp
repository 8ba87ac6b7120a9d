/*
 * Resolves file names against one ordered list of folders. Find and WhereLookedFor both go through
 * Folders(), so a message names the same folders, in the same order, as the search used.
 */
#include "platform/DataFiles.h"

#include <QDir>
#include <QFileInfo>

namespace DataFiles
{
namespace
{

QStringList chosenFolders;

} // namespace

void SetFolders(const QStringList &folders)
{
    chosenFolders = folders;
}

QStringList Folders()
{
    // The working folder is asked for at each call, not remembered; setting an empty list brings
    // this default back.
    return chosenFolders.isEmpty() ? QStringList{QDir::currentPath()} : chosenFolders;
}

QString Find(const QString &name)
{
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).isAbsolute())
        return QFileInfo::exists(name) ? name : QString();
    // The first hit wins: a file in an earlier folder hides its namesakes in later ones.
    for (const QString &folder : Folders()) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString WhereLookedFor(const QString &name)
{
    if (QFileInfo(name).isAbsolute())
        return QStringLiteral("\"%1\"").arg(name);
    QStringList folders;
    for (const QString &folder : Folders())
        folders.append(QDir::toNativeSeparators(QDir::cleanPath(folder)));
    return QStringLiteral("\"%1\" in %2").arg(name, folders.join(QStringLiteral(", ")));
}

} // namespace DataFiles
