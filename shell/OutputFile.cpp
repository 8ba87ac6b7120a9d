/*
 * Bytes gather in a buffer that goes to the descriptor when it reaches 64 KiB, on Flush, and at
 * Commit or destruction. Open either opens a device in place or creates a new file beside the
 * target; an empty temporary_ marks the first case for the later steps, which then skip syncing
 * and renaming. Write errors end in fail(), whose failed_ flag stops further output. The order is
 * Open, Write, then Commit or Discard.
 */
#include "shell/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Lines are gathered up to this size before they go to the file.
constexpr qsizetype kBufferSize = 64 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString randomSuffix()
{
    // sizeof counts the closing zero too, so one is taken off: 62 characters, indexes 0 to 61.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix +=
            QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return suffix;
}

} // namespace

// Links are followed by hand because canonicalFilePath gives an empty string for a missing file.
// If /a/link names the missing /b/new, the second pass finds neither a file nor a link and stops
// at /b/new. The limit of 40 hops ends a circle of links.
QString ResolvedPath(const QString &path)
{
    QString at = QFileInfo(path).absoluteFilePath();
    // A link to a file that is not there yet stands for the file it names.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(at);
        if (info.exists())
            return info.canonicalFilePath();
        if (!info.isSymLink() || info.symLinkTarget().isEmpty())
            break;
        at = info.symLinkTarget();
    }
    const QFileInfo info(at);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                           info.fileName());
}

// A failure in this last write still calls OnFailed, so whatever the callback uses must outlive
// this object.
OutputFile::~OutputFile()
{
    if (fd_ < 0)
        return;
    if (!failed_)
        writeOut();
    ::close(fd_);
}

bool OutputFile::Open(const QString &path, QString &error)
{
    path_ = path;
    target_ = ResolvedPath(path);
    struct stat st;
    if (::stat(native(target_).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced: it is written as it is.
        fd_ = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ >= 0)
            return true;
        error = QStringLiteral("cannot write %1: %2").arg(path, systemError(errno));
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = target_ + QStringLiteral(".partial-") + randomSuffix();
        // O_EXCL refuses a name already taken, so another run's file is not overwritten; only that
        // refusal is worth a new suffix. Staying in the target's folder lets rename work within
        // one file system.
        fd_ = ::open(native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = name;
            return true;
        }
        if (errno != EEXIST) {
            error = QStringLiteral("cannot write %1: %2").arg(path, systemError(errno));
            return false;
        }
    }
    error = QStringLiteral("cannot write %1: no free temporary name beside it").arg(path);
    return false;
}

bool OutputFile::fail(const QString &reason)
{
    if (failed_)
        return false;
    failed_ = true;
    buffer_.clear();
    QString message = QStringLiteral("cannot write %1: %2").arg(path_, reason);
    if (!temporary_.isEmpty())
        message += QStringLiteral("; what was written is kept in %1").arg(temporary_);
    if (OnFailed)
        OnFailed(message);
    return false;
}

// One write may take only part of the data: of 65536 bytes it may accept 40000, and the next pass
// offers the other 25536. A result of zero counts as failure, or the loop could spin forever.
bool OutputFile::writeOut()
{
    qsizetype done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.constData() + done, size_t(buffer_.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(systemError(errno));
        if (n == 0)
            return fail(QStringLiteral("nothing more could be written"));
        done += n;
    }
    buffer_.clear();
    return true;
}

bool OutputFile::Write(const QByteArray &bytes)
{
    if (failed_ || fd_ < 0)
        return false;
    buffer_ += bytes;
    return buffer_.size() < kBufferSize || writeOut();
}

bool OutputFile::Flush()
{
    if (failed_ || fd_ < 0)
        return false;
    return writeOut();
}

bool OutputFile::Commit()
{
    if (fd_ < 0)
        return !failed_;
    if (!Flush())
        return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!temporary_.isEmpty() && ::fsync(fd_) != 0)
        return fail(systemError(errno));
    const int fd = fd_;
    // Forgotten before closing, so the destructor cannot close the same number again after a
    // failed close.
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(systemError(errno));
    if (temporary_.isEmpty())
        return true;
    if (::rename(native(temporary_).constData(), native(target_).constData()) != 0)
        return fail(systemError(errno));
    temporary_.clear();
    return true;
}

void OutputFile::Discard()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    if (!temporary_.isEmpty())
        ::unlink(native(temporary_).constData());
    temporary_.clear();
}
