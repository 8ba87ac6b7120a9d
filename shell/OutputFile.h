#pragma once
// A file that a run writes: a demo or a trace.
//
// A regular file (or one that does not exist yet) is written under a temporary
// name in the same folder and put in place of the target only when the run ends,
// so an interrupted run never leaves half a file where a good one was; what it
// wrote stays under the temporary name. A device or a pipe is written directly.
// Every write is checked: the first that fails is reported once, and the file
// takes nothing more.
#include <QByteArray>
#include <QString>
#include <functional>

class OutputFile
{
  public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile(); // without Commit, what was written stays under the temporary name

    // Opens the file; false with a message when it cannot be written at all.
    bool Open(const QString &path, QString &error);
    bool IsOpen() const { return fd_ >= 0; }
    // False once a write has failed (and from then on).
    bool Write(const QByteArray &bytes);
    bool Flush();
    // Writes out the rest and puts the file in place of the target.
    bool Commit();
    // Closes the file and removes the temporary one: for a run refused before it starts.
    void Discard();

    bool Failed() const { return failed_; }
    // The temporary name while one is used; empty for a device or a pipe.
    const QString &TemporaryPath() const { return temporary_; }

    // Called once, with a message naming the file and the reason, when a write fails.
    std::function<void(const QString &message)> OnFailed;

  private:
    bool fail(const QString &reason);
    bool writeOut(); // the buffer to the file

    int fd_ = -1;
    QByteArray buffer_;
    QString path_;      // as the player named it
    QString target_;    // that path with its links and dots resolved
    QString temporary_; // where the file is written until it is put in place
    bool failed_ = false;
};

// The path a file name stands for: absolute, with symbolic links, "." and ".."
// resolved, for a file that does not exist yet too.
QString ResolvedPath(const QString &path);
