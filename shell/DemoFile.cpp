/*
 * Turns the text of a demo into a list of steps, and a step back into its line of text.
 * ReadDemoFile checks that the path leads to a regular file of acceptable size, reads it whole and
 * hands the bytes to ParseDemo. ParseDemo checks the header, then takes the other lines one by one
 * and gives up at the first bad one, so a caller gets a complete script or none. FormatDemoStep is
 * the reverse direction, and its wording has to stay in step with what ParseDemo accepts.
 */
#include "shell/DemoFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Bounds that keep any file finite: a count or lag past them is refused.
constexpr std::int64_t kMaxFramesPerLine = 10'000'000;
constexpr std::int64_t kMaxFramesInAll = 100'000'000;

// Accepts plain ASCII digits only, so a sign, a point or a tab makes the word fail; leading zeros
// pass. On failure `out` keeps its old value.
bool readNumber(const QString &word, std::int64_t min, std::int64_t max, std::int64_t &out)
{
    // The largest 63-bit number, 9223372036854775807, has 19 digits. A larger one of the same
    // length, such as 9999999999999999999, gets past this line and is refused through `ok` below.
    if (word.isEmpty() || word.size() > 19)
        return false;
    for (QChar c : word)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qlonglong v = word.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

std::optional<DemoScript> ParseDemo(const QByteArray &bytes, const DemoComponents &components,
                                    QString &error)
{
    DemoScript script;
    const QString text = QString::fromUtf8(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back(); // the final line break
    // Sets the message and yields the empty result, so that a caller can report and leave in one
    // return statement.
    auto fail = [&error](int line, const QString &what) {
        error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return std::nullopt;
    };
    // Trimming lets a header that ends in a carriage return pass.
    if (lines.isEmpty() || lines[0].trimmed() != QLatin1String(kDemoHeader))
        return fail(1, QStringLiteral("not a demo: the first line must be \"%1\"")
                           .arg(QLatin1String(kDemoHeader)));
    std::int64_t framesInAll = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        // In a file with CRLF line ends the carriage return would otherwise become part of the
        // last word or of an edit's text.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A line that gets past this test has a visible character, so words[0] below exists.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        // Words are parted by spaces alone, and several in a row count as one; a tab stays inside
        // its word.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString &verb = words[0];
        DemoStep step;
        step.line = lineNo;
        auto needWords = [&](int n) { return words.size() >= n; };
        // Reads words[1], so needWords must have been asked first. It writes the error itself,
        // which is why its callers return nullopt directly instead of calling fail.
        auto known = [&](const QStringList &names, const QString &kind) -> bool {
            if (names.contains(words[1]))
                return true;
            error = QStringLiteral("line %1: no %2 named \"%3\"").arg(lineNo).arg(kind, words[1]);
            return false;
        };
        if (verb == QLatin1String("set")) {
            if (!needWords(2))
                return fail(lineNo, QStringLiteral("truncated: \"set\" needs an edit's name"));
            if (!known(components.edits, QStringLiteral("edit")))
                return std::nullopt;
            step.kind = DemoStep::Set;
            step.component = words[1];
            // The text is the rest of the line after the name and one space.
            const qsizetype nameEnd = line.indexOf(words[1]) + words[1].size();
            // For "set Edit1 Ann" the name starts at 4 and ends at 9, so the text starts at 10.
            // Further spaces belong to the text, and with nothing after the name the text is
            // empty, which clears the edit.
            step.text = line.mid(nameEnd + 1);
        } else if (verb == QLatin1String("tick")) {
            if (!needWords(3))
                return fail(lineNo,
                            QStringLiteral("truncated: \"tick\" needs a check box and 0 or 1"));
            if (!known(components.checkBoxes, QStringLiteral("check box")))
                return std::nullopt;
            std::int64_t v;
            // Surplus words are tested first; the message quotes everything after the name, so it
            // shows them too.
            if (words.size() > 3 || !readNumber(words[2], 0, 1, v))
                return fail(lineNo, QStringLiteral("bad number \"%1\": a tick is 0 or 1")
                                        .arg(words.mid(2).join(' ')));
            step.kind = DemoStep::Tick;
            step.component = words[1];
            step.ticked = v == 1;
        } else if (verb == QLatin1String("click")) {
            if (!needWords(2))
                return fail(lineNo, QStringLiteral("truncated: \"click\" needs a button's name"));
            if (!known(components.buttons, QStringLiteral("button")))
                return std::nullopt;
            if (words.size() > 2)
                return fail(lineNo,
                            QStringLiteral("unexpected \"%1\" after the button").arg(words[2]));
            step.kind = DemoStep::Click;
            step.component = words[1];
        } else if (verb == QLatin1String("key")) {
            if (!needWords(2))
                return fail(lineNo, QStringLiteral("truncated: \"key\" needs a key code"));
            std::int64_t v;
            // The upper bound is that of the 16-bit key field, so the cast below loses nothing.
            if (words.size() > 2 || !readNumber(words[1], 0, 65535, v))
                return fail(lineNo, QStringLiteral("bad number \"%1\": a key code is 0 to 65535")
                                        .arg(words.mid(1).join(' ')));
            step.kind = DemoStep::Key;
            step.key = std::uint16_t(v);
        } else if (verb == QLatin1String("frame") || verb == QLatin1String("frames")) {
            const bool many = verb == QLatin1String("frames");
            // Index of the LagCount word; the input states follow it. In "frames 100 10 2" the
            // count is words[1], the LagCount words[2] and the states start at words[3]. A "frame"
            // line has no count word and keeps the step's default count of 1.
            int at = 1;
            if (many) {
                if (!needWords(3))
                    return fail(lineNo, QStringLiteral(
                                            "truncated: \"frames\" needs a count and a LagCount"));
                if (!readNumber(words[1], 1, kMaxFramesPerLine, step.count))
                    return fail(lineNo, QStringLiteral("bad number \"%1\": a count is 1 to %2")
                                            .arg(words[1])
                                            .arg(kMaxFramesPerLine));
                at = 2;
            } else if (!needWords(2)) {
                return fail(lineNo, QStringLiteral("truncated: \"frame\" needs a LagCount"));
            }
            std::int64_t lag;
            // The bounds keep the value positive and within the 32-bit field it is cast to.
            if (!readNumber(words[at], 1, 2147483647, lag))
                return fail(lineNo,
                            QStringLiteral("bad number \"%1\": a LagCount is 1 to 2147483647")
                                .arg(words[at]));
            step.lagCount = std::int32_t(lag);
            for (int w = at + 1; w < words.size(); ++w) {
                std::int64_t state;
                // The range check comes before the state is used as a position in the set.
                if (!readNumber(words[w], 0, InputStateCount - 1, state))
                    return fail(lineNo,
                                QStringLiteral("bad number \"%1\": an input state is 0 to 35")
                                    .arg(words[w]));
                step.states.set(size_t(state));
            }
            // One line adds at most 10,000,000, so the sum is caught long before it could
            // overflow. Ten such lines reach 100,000,000 and still pass; one more frame is
            // refused.
            framesInAll += step.count;
            if (framesInAll > kMaxFramesInAll)
                return fail(
                    lineNo,
                    QStringLiteral("too many frames: at most %1 in a demo").arg(kMaxFramesInAll));
            step.kind = DemoStep::Frames;
        } else if (verb == QLatin1String("computer")) {
            if (!needWords(4))
                return fail(lineNo, QStringLiteral("truncated: \"computer\" needs red's and "
                                                   "blue's levels and a seed"));
            if (words.size() > 4)
                return fail(lineNo,
                            QStringLiteral("unexpected \"%1\" after the seed").arg(words[4]));
            const auto red = LevelFromWord(words[1]), blue = LevelFromWord(words[2]);
            // When both levels are bad, the message names red's, the first on the line.
            if (!red || !blue)
                return fail(lineNo, QStringLiteral("bad level \"%1\": a level is classic, easy, "
                                                   "normal or strong")
                                        .arg(red ? words[2] : words[1]));
            std::int64_t seed;
            // The limit is 2^63 - 1, so it and any accepted seed survive the casts between signed
            // and unsigned.
            if (!readNumber(words[3], 0, std::int64_t(kMaxComputerSeed), seed))
                return fail(lineNo, QStringLiteral("bad number \"%1\": a seed is 0 to %2")
                                        .arg(words[3])
                                        .arg(kMaxComputerSeed));
            step.kind = DemoStep::Computer;
            step.computer = {*red, *blue, std::uint64_t(seed)};
        } else if (verb == QLatin1String("netmatch")) {
            if (words.size() != 2 ||
                (words[1] != QLatin1String("begins") && words[1] != QLatin1String("ends")))
                return fail(lineNo, QStringLiteral("bad \"netmatch\": it begins or ends"));
            step.kind = DemoStep::NetMatch;
            // The step borrows the tick's flag: true for begins, false for ends.
            step.ticked = words[1] == QLatin1String("begins");
        } else {
            return fail(lineNo, QStringLiteral("unknown step \"%1\"").arg(verb));
        }
        // Reached only when the whole line has been accepted; the failing branches above have
        // already returned.
        script.steps.push_back(step);
    }
    return script;
}

std::optional<DemoScript> ReadDemoFile(const QString &path, const DemoComponents &components,
                                       QString &error)
{
    auto fail = [&](const QString &what) {
        // Both values go in through one arg call, so a "%2" within the path is not taken for a
        // place to fill.
        error = QStringLiteral("%1: %2").arg(path, what);
        return std::nullopt;
    };
    // Opened without waiting, so that a pipe with no writer is refused, not waited for.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    // Once this succeeds, the QFile owns the descriptor and closes it on each return below. Only
    // after a failed open must it be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    // Asks about the open descriptor, not the path, so the answer concerns the very file that is
    // read even if the path is replaced meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral(
            "not a regular file: a demo is read from a file, not from a device or a pipe"));
    // The shift by 20 turns bytes into MiB: 16777216 becomes 16.
    const QString tooLarge =
        QStringLiteral("too large: a demo is at most %1 MiB").arg(kMaxDemoBytes >> 20);
    if (st.st_size > kMaxDemoBytes)
        return fail(tooLarge);
    // Never more than the limit, should the file grow meanwhile.
    const QByteArray bytes = file.read(std::min<qint64>(st.st_size, kMaxDemoBytes) + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    // The read asks for one byte more than the size found above. A file that was exactly at the
    // limit and has since grown gives 16777217 bytes and is refused here instead of being cut
    // short.
    if (bytes.size() > kMaxDemoBytes)
        return fail(tooLarge);
    const auto script = ParseDemo(bytes, components, error);
    // Puts the path before the parser's own message, giving "path: line N: ...".
    if (!script)
        error = QStringLiteral("%1: %2").arg(path, error);
    return script;
}

// The result has no line break, and the step's `line` is not written, since it follows from the
// place in the file.
QString FormatDemoStep(const DemoStep &step)
{
    switch (step.kind) {
    case DemoStep::Set:
        // Name and text are filled in by a single call, so a "%1" typed into an edit comes out
        // unchanged.
        return QStringLiteral("set %1 %2").arg(step.component, step.text);
    case DemoStep::Tick:
        return QStringLiteral("tick %1 %2").arg(step.component).arg(step.ticked ? 1 : 0);
    case DemoStep::Click:
        return QStringLiteral("click %1").arg(step.component);
    case DemoStep::Key:
        return QStringLiteral("key %1").arg(step.key);
    case DemoStep::Computer:
        return QStringLiteral("computer %1 %2 %3")
            .arg(LevelWord(step.computer.red), LevelWord(step.computer.blue))
            .arg(step.computer.seed);
    case DemoStep::NetMatch:
        return step.ticked ? QStringLiteral("netmatch begins") : QStringLiteral("netmatch ends");
    case DemoStep::Frames: {
        // A single frame takes the short form. Three frames of LagCount 16 with state 2 on become
        // "frames 3 16 2".
        QString line = step.count == 1
                           ? QStringLiteral("frame %1").arg(step.lagCount)
                           : QStringLiteral("frames %1 %2").arg(step.count).arg(step.lagCount);
        // States come out in ascending order, so equal steps give equal lines.
        for (int s = 0; s < InputStateCount; ++s)
            if (step.states.test(size_t(s)))
                line += QStringLiteral(" %1").arg(s);
        return line;
    }
    }
    // Every kind returns inside the switch; this is for a value outside the enum.
    return {};
}
