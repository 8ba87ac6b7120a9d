/*
 * Turns the command line into a ProgramOptions by way of one table, kOptions, which the parser,
 * the help text and the filter for Qt's options share. ParseProgramOptions finds the row for a
 * word and lets its reader take the words that follow, then goes on from where the reader stopped.
 * When the words run out, checkCombination refuses options that exclude one another. An error
 * string that is still empty means success in several of these steps, so callers pass one in
 * empty. File clashes and the printing of help or version are separate calls, made after the
 * parse.
 */
#include "shell/ProgramOptions.h"

#include "net/EnetLink.h"
#include "net/RollbackSession.h"
#include "shell/Language.h"
#include "shell/OutputFile.h"

#include <arpa/inet.h>
#include <cstdio>
#include <iterator>
#include <optional>

namespace
{

// inet_pton takes just the dotted form of four decimal numbers, so a host name or an IPv6 address
// gives false here. The parsed address is thrown away.
bool isIPv4(const std::string &text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The words after an option, read by that option's row.
class Words
{
  public:
    // Keeps a reference to the list, not a copy, so the list must outlive this object. `at` may
    // equal the list's size, when the option was the last word.
    Words(const QStringList &words, int at) : words_(words), at_(at) {}
    int At() const { return at_; }
    bool HasNext() const { return at_ < words_.size(); }
    // The next word, taken; empty when there is none.
    QString Take() { return HasNext() ? words_[at_++] : QString(); }
    // The next word as a whole number, taken only when it is one.
    std::optional<int> TakeNumber()
    {
        // toInt clears `ok` for text that is not a number and for one too large for an int. The
        // position then stays put, which is what makes an optional value work: in "--host --delay
        // 2" the word "--delay" is left for the parser to read as the next option.
        bool ok = false;
        const int number = HasNext() ? words_[at_].toInt(&ok) : 0;
        if (!ok)
            return std::nullopt;
        ++at_;
        return number;
    }

  private:
    const QStringList &words_;
    int at_;
};

// A file name for --record, --play, --trace or --settings.
bool readFile(const char *option, Words &words, QString &file, QString &error)
{
    // The word is taken whatever it looks like, even with a leading dash; WithoutQtOptions counts
    // on the same rule. An empty argument is refused just like a missing one.
    file = words.Take();
    if (file.isEmpty())
        error = QStringLiteral("%1 needs a file name").arg(QLatin1String(option));
    return !file.isEmpty();
}

// A whole number from `low` to `high`, or the message.
bool readNumber(Words &words, int low, int high, int &value, const char *message, QString &error)
{
    // Both ends of the range are allowed. On failure `value` keeps what it had, so the default in
    // ProgramOptions survives.
    const std::optional<int> number = words.TakeNumber();
    if (!number || *number < low || *number > high) {
        error = QString::fromLatin1(message);
        return false;
    }
    value = *number;
    return true;
}

// One option as plain data plus its reader. The readers capture nothing, which is what lets a
// lambda stand as a function pointer here.
struct OptionRow {
    const char *names; // "--fps", or "-h, --help" with a short name
    const char *value; // the value's name in the help, "[...]" when it may be left out
    const char *help;  // lines of help, apart by '\n'
    bool (*read)(ProgramOptions &options, Words &words, QString &error);

    // Whether the word after the option is always its value.
    bool TakesValue() const { return value != nullptr && value[0] != '['; }
    // Compares whole names, so "-h" and "--help" both find the last-but-one row, while "--fps=60"
    // finds none: a value has to be a word of its own.
    bool Named(const QString &word) const
    {
        return QString::fromLatin1(names).split(QStringLiteral(", ")).contains(word);
    }
};

// The order of the rows is the order of the help. A reader overwrites what an earlier use of its
// option set, so "--fps 60 --fps 30" runs at 30.
const OptionRow kOptions[] = {
    {"--fps", "N", "frames per second, 0 for no cap (default 100)",
     [](ProgramOptions &o, Words &w, QString &error) {
         // 100 is also the default, so the number alone cannot tell whether the option was used;
         // checkCombination needs to know that for a net match.
         o.fpsGiven = true;
         return readNumber(w, 0, 100000, o.framesPerSecond,
                           "--fps needs a whole number from 0 to 100000", error);
     }},
    {"--record", "FILE", "write a demo of this run to FILE",
     [](ProgramOptions &o, Words &w, QString &error) {
         return readFile("--record", w, o.recordFile, error);
     }},
    {"--play", "FILE", "play the demo in FILE back, then end",
     [](ProgramOptions &o, Words &w, QString &error) {
         return readFile("--play", w, o.playFile, error);
     }},
    {"--trace", "FILE", "write one JSON line per frame and handler to FILE",
     [](ProgramOptions &o, Words &w, QString &error) {
         return readFile("--trace", w, o.traceFile, error);
     }},
    {"--sync-test", "N",
     "after every frame go back N frames (1 to 64) and run them\n"
     "again, checking that the match comes out the same",
     [](ProgramOptions &o, Words &w, QString &error) {
         return readNumber(w, 1, 64, o.syncTestDepth,
                           "--sync-test needs a whole number of frames from 1 to 64", error);
     }},
    {"--host", "[PORT]",
     "wait for one player to join a net match, and play red\n"
     "(port 27960 unless told)",
     [](ProgramOptions &o, Words &w, QString &error) {
         o.host = true;
         // No number after --host is fine and gives port 0, the mark for the default port. A typed
         // 0 is refused, so the mark cannot come from the player.
         const std::optional<int> port = w.TakeNumber();
         if (port && (*port < 1 || *port > 65535)) {
             error = QStringLiteral("--host: the port must be 1 to 65535");
             return false;
         }
         o.port = port.value_or(0);
         return true;
     }},
    {"--join", "ADDRESS[:PORT] | CODE",
     "join the net match of the host at ADDRESS, or the one\n"
     "with that match code (through the meeting server), and play blue",
     [](ProgramOptions &o, Words &w, QString &error) {
         // The text is kept as typed. ParseAddress runs here for its verdict alone: host and port
         // are dropped, and a bad address is told before the game starts. A match code skips that
         // check.
         o.join = w.Take();
         std::string host, why;
         std::uint16_t port = 0;
         if (o.join.isEmpty())
             error = QStringLiteral("--join needs the host's ADDRESS[:PORT] or a match code");
         else if (!JoinsByCode(o.join) && !net::ParseAddress(o.join.toStdString(), host, port, why))
             error = QStringLiteral("--join: %1").arg(QString::fromStdString(why));
         return error.isEmpty();
     }},
    {"--watch", "ADDRESS[:PORT] | CODE",
     "watch the net match of the host at ADDRESS, or the one with\n"
     "that match code (through the meeting server); up to 8 watchers a match",
     [](ProgramOptions &o, Words &w, QString &error) {
         o.watch = w.Take();
         std::string host, why;
         std::uint16_t port = 0;
         if (o.watch.isEmpty())
             error = QStringLiteral("--watch needs the host's ADDRESS[:PORT] or a match code");
         else if (!JoinsByCode(o.watch) &&
                  !net::ParseAddress(o.watch.toStdString(), host, port, why))
             error = QStringLiteral("--watch: %1").arg(QString::fromStdString(why));
         return error.isEmpty();
     }},
    {"--meet", "HOST[:PORT]",
     "the meeting server that gives match codes (port 27961\n"
     "unless told): --host registers for a code, --join CODE and\n"
     "--watch CODE ask by it;\n"
     "alone, the online screen's server for this run (kept: the settings' one)",
     [](ProgramOptions &o, Words &w, QString &error) {
         o.meet = w.Take();
         std::string host, why;
         std::uint16_t port = 0;
         if (o.meet.isEmpty())
             error = QStringLiteral("--meet needs the meeting server's HOST[:PORT]");
         else if (!net::ParseAddress(o.meet.toStdString(), host, port, why))
             error = QStringLiteral("--meet: %1").arg(QString::fromStdString(why));
         return error.isEmpty();
     }},
    {"--lan", "BROADCAST[:PORT]",
     "search the local network for hosts by this broadcast address\n"
     "and port (default: every network of this machine, port 27962)",
     [](ProgramOptions &o, Words &w, QString &error) {
         // An address that parses is still refused unless its host part is numeric IPv4, so a name
         // does not pass.
         o.lan = w.Take();
         std::string host, why;
         std::uint16_t port = 0;
         if (o.lan.isEmpty() || !net::ParseAddress(o.lan.toStdString(), host, port, why) ||
             !isIPv4(host))
             error = QStringLiteral("--lan needs an IPv4 broadcast ADDRESS[:PORT]");
         return error.isEmpty();
     }},
    {"--no-port-map", nullptr,
     "a host does not ask the home router to forward its port\n"
     "(UPnP IGD, NAT-PMP); so does KRUGOBOY_NO_PORT_MAP=1",
     [](ProgramOptions &o, Words &, QString &) {
         o.portMap = false;
         return true;
     }},
    {"--delay", "N",
     "in a net match, frames (0 to 8) between a key and its frame (by default chosen from the "
     "link)",
     [](ProgramOptions &o, Words &w, QString &error) {
         // The upper limit comes from net::kMaxDelay, while the help and the message spell out 8:
         // change them together. 0 is a real choice here; not given is -1.
         return readNumber(w, 0, net::kMaxDelay, o.delay,
                           "--delay needs a whole number of frames from 0 to 8", error);
     }},
    {"--settings", "FILE",
     "keep the player's settings in FILE instead of\n"
     "$XDG_CONFIG_HOME/krugoboy/krugoboy.conf (--play reads and writes none)",
     [](ProgramOptions &o, Words &w, QString &error) {
         return readFile("--settings", w, o.settingsFile, error);
     }},
    {"--language", "en|ru",
     "the interface in English or Russian for this run\n"
     "(default: English for an English locale, else Russian)",
     [](ProgramOptions &o, Words &w, QString &error) {
         o.language = w.Take();
         if (!Language::Codes().contains(o.language))
             error = QStringLiteral("--language needs en or ru");
         return error.isEmpty();
     }},
    {"-h, --help", nullptr, "print these options and end",
     [](ProgramOptions &o, Words &, QString &) { return o.help = true; }},
    {"--version", nullptr, "print the version and end",
     [](ProgramOptions &o, Words &, QString &) { return o.version = true; }},
};

const char *const kSynopsis =
    "usage: krugoboy [--fps N] [--record FILE | --play FILE] [--trace FILE] [--sync-test N]\n"
    "       krugoboy --host [PORT] | --join ADDRESS[:PORT] [--delay N] [--play FILE]\n"
    "                [--meet HOST[:PORT]] (--join CODE with a meeting server) [--no-port-map]\n"
    "                [--record FILE] [--trace FILE]\n"
    "       krugoboy --watch ADDRESS[:PORT] | CODE [--meet HOST[:PORT]] [--trace FILE]\n"
    "       krugoboy [--settings FILE] [--language en|ru] ...\n"
    "       krugoboy --help | --version\n";

// The synopsis, then one entry per row: its names and value in a column of 15,
// its help beside them.
QString usage()
{
    // "--fps N" has 7 characters and is padded to 15, so its help starts after 2 + 15 + 1 = 18
    // characters, the same as the indent of further lines. A label of 15 or more, such as
    // "--settings FILE", gets two spaces instead, and its first line of help starts further right.
    constexpr int kColumn = 15;
    QString text = QString::fromLatin1(kSynopsis);
    for (const OptionRow &row : kOptions) {
        QString label = QString::fromLatin1(row.names);
        if (row.value)
            label += ' ' + QString::fromLatin1(row.value);
        const QString indent = QString(2 + kColumn + 1, ' ');
        text += QStringLiteral("  ") + label.leftJustified(kColumn) +
                (label.size() < kColumn ? QStringLiteral(" ") : QStringLiteral("  ")) +
                QString::fromLatin1(row.help).replace('\n', '\n' + indent) + '\n';
    }
    return text;
}

// Combinations that cannot run together.
bool checkCombination(const ProgramOptions &options, QString &error)
{
    // The readers refuse an empty value, so an empty string means the option was not used. In the
    // same way a delay of 0 or more, or a sync depth above 0, means it was.
    const bool watch = !options.watch.isEmpty();
    const bool net = options.host || !options.join.isEmpty() || watch;
    if (options.host && !options.join.isEmpty())
        error = QStringLiteral("--host and --join cannot be used together");
    else if (watch && (options.host || !options.join.isEmpty()))
        error =
            QStringLiteral("--watch cannot be used with --host or --join: a watcher does not play");
    // A watcher's keys go into no frame, and a demo starts at the menu, which it
    // never saw (its --play is its own window's clicks).
    else if (watch && (!options.recordFile.isEmpty() || options.delay >= 0))
        error = QStringLiteral("--watch takes no --record or --delay");
    else if (watch && !JoinsByCode(options.watch) && !options.meet.isEmpty())
        error = QStringLiteral("--meet is for --watch CODE: an address is called directly");
    // A scripted peer records the match it played with the other peer.
    else if (!net && !options.recordFile.isEmpty() && !options.playFile.isEmpty())
        error = QStringLiteral("--record and --play cannot be used together");
    else if (net && (options.fpsGiven || options.syncTestDepth > 0))
        error = QStringLiteral("a net match runs at 100 frames a second: --fps and --sync-test "
                               "cannot be used with --host, --join or --watch");
    else if (!net && options.delay >= 0)
        error = QStringLiteral("--delay needs --host or --join");
    else if (!net && !options.playFile.isEmpty() &&
             (!options.meet.isEmpty() || !options.lan.isEmpty()))
        error = QStringLiteral("--meet and --lan are for play online; --play replays a demo");
    else if (!options.join.isEmpty() && !JoinsByCode(options.join) && !options.meet.isEmpty())
        error = QStringLiteral("--meet is for --join CODE: an address is called directly");
    return error.isEmpty();
}

} // namespace

bool JoinsByCode(const QString &join)
{
    return !join.contains('.') && !join.contains(':') &&
           meet::ParseCode(join.toStdString()).has_value();
}

bool ParseProgramOptions(const QStringList &arguments, ProgramOptions &options, QString &error)
{
    // Starts at 1 to pass over the program's name. The step is at the end: Words begins at i + 1
    // and never goes back, so each round moves on by at least one word.
    for (int i = 1; i < arguments.size();) {
        const QString &arg = arguments[i];
        const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&arg](const OptionRow &r) { return r.Named(arg); });
        if (row == std::end(kOptions)) {
            // Both texts go in with a single arg call, so a "%2" inside the player's word stays as
            // typed and is not replaced by the help.
            error = QStringLiteral("unknown option: %1\n%2").arg(arg, usage());
            return false;
        }
        Words words(arguments, i + 1);
        if (!row->read(options, words, error))
            return false;
        // Stops before the remaining words and the combination check, so "--help --nonsense"
        // prints the help. A bad option in front of --help is still an error.
        if (options.help || options.version)
            return true;
        i = words.At();
    }
    return checkCombination(options, error);
}

bool CheckOptionFiles(const ProgramOptions &options, QString &error)
{
    // The entries refer to the strings in `options` without copying them. Adding a file option
    // here puts it into the comparison with the others.
    const struct {
        const char *option;
        const QString &file;
    } files[] = {{"--play", options.playFile},
                 {"--record", options.recordFile},
                 {"--trace", options.traceFile}};
    // With j starting after i, each pair is compared once: play with record, play with trace,
    // record with trace.
    for (size_t i = 0; i < std::size(files); ++i)
        for (size_t j = i + 1; j < std::size(files); ++j) {
            // Options not given are passed over first, so two empty names do not count as the same
            // file and no path is resolved for them.
            if (files[i].file.isEmpty() || files[j].file.isEmpty() ||
                ResolvedPath(files[i].file) != ResolvedPath(files[j].file))
                continue;
            error = QStringLiteral("%1 and %2 name the same file: %3")
                        .arg(QLatin1String(files[i].option), QLatin1String(files[j].option),
                             files[j].file);
            return false;
        }
    return true;
}

QStringList WithoutQtOptions(const QStringList &arguments)
{
    // value(0) gives an empty string for an empty list, so the result has a first word in any case
    // and the parser can start at 1.
    QStringList kept{arguments.value(0)};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // The game's own options come first, so that "--record -take1" keeps its file name instead
        // of losing it as a Qt option. --host is not among them, as its port is optional; both
        // words are still kept, having no single dash.
        const bool takesValue =
            std::any_of(std::begin(kOptions), std::end(kOptions), [&arg](const OptionRow &row) {
                return row.TakesValue() && row.Named(arg);
            });
        if (takesValue) {
            // mid stops at the end of the list, so an option without its value is kept alone and
            // the parser can report what it needs.
            kept << arguments.mid(i, 2);
            ++i;
        } else if (arg.startsWith('-') && !arg.startsWith(QLatin1String("--")) &&
                   arg != QLatin1String("-h")) {
            // "-platform offscreen" goes as a pair, while in "-reverse --fps 60" the next word has
            // a dash and stays.
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith('-'))
                ++i;
        } else {
            kept << arg;
        }
    }
    return kept;
}

// Returns false without printing for an ordinary run, which then goes on to start the game.
bool AnswerAtOnce(const ProgramOptions &options)
{
    if (options.help)
        std::fputs(usage().toUtf8().constData(), stdout);
    else if (options.version)
        std::printf("krugoboy %s\n", KRUG_VERSION);
    return options.help || options.version;
}
