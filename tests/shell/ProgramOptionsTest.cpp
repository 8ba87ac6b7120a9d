/*
 * Checks how the command line is read, first by calling the parser and then by running the real
 * program. Tables of arguments go through ParseProgramOptions, which fills a ProgramOptions or
 * returns false with an error text, and the tests compare the values or the start of that text.
 * JoinsByCode is tested apart, since it decides whether a join text is a match code or an address.
 * The last test starts the program without a display and checks its output and exit code, which
 * shows that help, version and refusals need no window.
 */
#include "shell/ProgramOptions.h"
#include "support/GameProcess.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

TEST(ProgramOptions, ReadsTheGamesOwnOptions)
{
    // errorStart is compared with the beginning of the error only, so a message may go on with
    // details. It stays empty for arguments that are accepted.
    struct Case {
        QStringList arguments;
        bool ok;
        const char *errorStart; // for a refusal
    };
    const Case cases[] = {
        {{"--fps", "0", "--record", "a.demo", "--trace", "t.jsonl"}, true, ""},
        {{"--play", "a.demo"}, true, ""},
        {{"--fps"}, false, "--fps needs a whole number"},
        {{"--fps", "-1"}, false, "--fps needs a whole number"},
        {{"--trace"}, false, "--trace needs a file name"},
        {{"--record", "a", "--play", "b"}, false, "--record and --play cannot be used together"},
        {{"--bogus"}, false, "unknown option: --bogus\n"},
        {{"--fps", "10", "-x"}, false, "unknown option: -x\n"},
        {{"--host"}, true, ""},
        {{"--host", "0"}, false, "--host: the port must be 1 to 65535"},
        {{"--host", "65536"}, false, "--host: the port must be 1 to 65535"},
        {{"--join"}, false, "--join needs the host's ADDRESS[:PORT]"},
        {{"--join", "a:0"}, false, "--join: "},
        {{"--join", ":5"}, false, "--join: "},
        {{"--host", "--join", "a"}, false, "--host and --join cannot be used together"},
        {{"--host", "--fps", "50"}, false, "a net match runs at 100 frames a second"},
        {{"--join", "a", "--sync-test", "2"}, false, "a net match runs at 100 frames a second"},
        {{"--delay", "2"}, false, "--delay needs --host or --join"},
        {{"--delay", "0"}, false, "--delay needs --host or --join"},
        {{"--host", "--delay", "9"}, false, "--delay needs a whole number of frames from 0 to 8"},
        {{"--host", "--delay"}, false, "--delay needs a whole number of frames from 0 to 8"},
        // A scripted peer records the match it plays.
        {{"--host", "--play", "a", "--record", "b"}, true, ""},
        {{"--host", "--meet", "meet.example:4001"}, true, ""},
        {{"--join", "abcd-efgh", "--meet", "meet.example"}, true, ""},
        {{"--join", "ABCDEFGH"}, true, ""},
        {{"--host", "--meet"}, false, "--meet needs the meeting server's HOST[:PORT]"},
        {{"--host", "--meet", "m:0"}, false, "--meet: "},
        // Alone, the online screen's server for this run.
        {{"--meet", "meet.example"}, true, ""},
        {{"--play", "x.demo", "--meet", "meet.example"}, false, "--meet and --lan are for"},
        {{"--lan", "127.255.255.255:4000"}, true, ""},
        {{"--lan", "10.1.255.255"}, true, ""},
        {{"--lan", "lan.example"}, false, "--lan needs an IPv4"},
        {{"--lan", "10.1.255.255:0"}, false, "--lan needs an IPv4"},
        {{"--lan"}, false, "--lan needs an IPv4"},
        {{"--join", "10.0.0.2", "--meet", "m"}, false, "--meet is for --join CODE"},
        {{"--watch", "10.0.0.2:4000"}, true, ""},
        {{"--watch", "abcd-efgh", "--meet", "meet.example"}, true, ""},
        {{"--watch"}, false, "--watch needs the host's ADDRESS[:PORT] or a match code"},
        {{"--watch", "a:0"}, false, "--watch: "},
        {{"--watch", "10.0.0.2", "--meet", "m"}, false, "--meet is for --watch CODE"},
        {{"--watch", "ABCDEFGH", "--join", "a"}, false, "--watch cannot be used with"},
        {{"--watch", "ABCDEFGH", "--record", "a"}, false, "--watch takes no"},
        {{"--watch", "ABCDEFGH", "--delay", "2"}, false, "--watch takes no"},
        {{"--watch", "10.0.0.2", "--play", "own.demo", "--trace", "t"}, true, ""},
        {{"--language", "en"}, true, ""},
        {{"--language", "ru", "--host"}, true, ""},
        {{"--language"}, false, "--language needs en or ru"},
        {{"--language", "de"}, false, "--language needs en or ru"},
        {{"--language", "EN"}, false, "--language needs en or ru"},
    };
    for (const Case &c : cases) {
        // A new object each round, so no row sees values that an earlier one set.
        ProgramOptions options;
        QString error;
        // The program's name goes first, as in argv, so the parser has to pass over it.
        EXPECT_EQ(ParseProgramOptions(QStringList{"krugoboy"} + c.arguments, options, error), c.ok)
            << c.arguments.join(' ').toStdString();
        if (!c.ok) {
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.errorStart)))
                << c.arguments.join(" ").toStdString() << ": " << error.toStdString();
        }
        // None of the rows asks for help or the version, so both must stay false, after a refusal
        // too.
        EXPECT_FALSE(options.help || options.version);
    }
    // The rows above check only acceptance and errors; from here the values themselves are read. A
    // frame rate of 0 is a valid value and must arrive as 0.
    ProgramOptions options;
    QString error;
    ASSERT_TRUE(ParseProgramOptions(
        {"krugoboy", "--fps", "0", "--record", "a.demo", "--trace", "t"}, options, error));
    EXPECT_EQ(options.framesPerSecond, 0);
    EXPECT_EQ(options.recordFile, "a.demo");
    EXPECT_EQ(options.traceFile, "t");
    EXPECT_TRUE(options.playFile.isEmpty());
    EXPECT_TRUE(options.language.isEmpty()) << "no option: the face is the system's";
    ASSERT_TRUE(ParseProgramOptions({"krugoboy", "--language", "en"}, options, error));
    EXPECT_EQ(options.language, "en");
}

TEST(ProgramOptions, ReadsTheNetMatchOptions)
{
    // The values expected when something is left out: port 0, an empty join and a delay of -1.
    struct Case {
        QStringList arguments;
        bool host;
        int port;
        QString join;
        int delay;
    };
    const Case cases[] = {
        // No --delay: the link chooses it.
        {{"--host"}, true, 0, "", -1},
        {{"--host", "4000", "--delay", "3"}, true, 4000, "", 3},
        {{"--host", "--play", "a.demo"}, true, 0, "", -1},
        {{"--join", "10.0.0.2:4000", "--delay", "0"}, false, 0, "10.0.0.2:4000", 0},
        {{"--join", "localhost"}, false, 0, "localhost", -1},
    };
    for (const Case &c : cases) {
        ProgramOptions options;
        QString error;
        ASSERT_TRUE(ParseProgramOptions(QStringList{"krugoboy"} + c.arguments, options, error))
            << error.toStdString();
        EXPECT_EQ(options.host, c.host);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.join, c.join);
        EXPECT_EQ(options.delay, c.delay);
    }
}

TEST(ProgramOptions, AJoinIsByCodeOnlyWhenItCouldBeNothingElse)
{
    // A code has eight characters in either case, and a dash or a space in the middle does not
    // count. Seven or nine characters, a dot or a port make it an address. "gamebax7" passes while
    // "gamebox1" does not, so eight letters and digits are not enough: o and 1 cannot both be code
    // characters.
    const struct {
        const char *join;
        bool byCode;
    } cases[] = {
        {"ABCD-EFGH", true},  {"abcdefgh", true},       {"abcd efgh", true},  {"10.0.0.2", false},
        {"localhost", false}, {"ABCDEFGH:4000", false}, {"ABCD.EFGH", false}, {"gamebax7", true},
        {"gamebox1", false},  {"ABCDEFG", false},       {"ABCDEFGHJ", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JoinsByCode(QString::fromLatin1(c.join)), c.byCode) << c.join;
}

TEST(ProgramOptions, HelpAndVersionEndTheReadingAtOnce)
{
    // What follows --help or --version is not read, so "--bogus" and "--x" cause no error. Options
    // before it are read as usual, as in "--fps 5 --help".
    for (const QStringList &arguments : {QStringList{"--help", "--bogus"},
                                         {"-h"},
                                         {"--fps", "5", "--help"},
                                         {"--version", "--x"}}) {
        ProgramOptions options;
        QString error;
        EXPECT_TRUE(ParseProgramOptions(QStringList{"krugoboy"} + arguments, options, error))
            << error.toStdString();
        // -h and --help set the same flag, and the flag that was not asked for must stay false.
        EXPECT_EQ(options.help, arguments.contains("--help") || arguments.contains("-h"));
        EXPECT_EQ(options.version, arguments.contains("--version"));
    }
}

// The real program, with no display to talk to.
GameRun runWithoutDisplay(const QStringList &arguments)
{
    QTemporaryDir dir;
    return RunGame(dir.path(), arguments, {}, false);
}

TEST(ProgramOptions, TheProgramAnswersHelpAndVersionAndRefusesUnknownOptions)
{
    const GameRun help = runWithoutDisplay({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.errors.toStdString();
    EXPECT_TRUE(help.out.startsWith("usage: krugoboy")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--version"));

    const GameRun version = runWithoutDisplay({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so anything printed besides this one line fails the test.
    // KRUG_VERSION comes from the build.
    EXPECT_EQ(version.out, QStringLiteral("krugoboy %1\n").arg(KRUG_VERSION));

    // Refused before any window system is asked for, and after Qt has taken its
    // own options; the game's window is never made.
    for (const QStringList &arguments :
         {QStringList{"--no-such-option"},
          {"-platform", "offscreen", "--no-such-option"},
          {"-platform", "offscreen", "-no-such-option"},
          {"--fps", "5", "--trace", "-t.jsonl", "--no-such-option"}}) {
        const GameRun unknown = runWithoutDisplay(arguments);
        EXPECT_EQ(unknown.exitCode, 2) << arguments.join(' ').toStdString();
        // Two checks in place of one full text, because the rows write the option with one dash or
        // with two. The second also makes sure that the option named is the unknown one and not an
        // earlier argument.
        EXPECT_TRUE(unknown.errors.contains("unknown option: -"))
            << arguments.join(' ').toStdString() << ": " << unknown.errors.toStdString();
        EXPECT_TRUE(unknown.errors.contains("no-such-option\n")) << unknown.errors.toStdString();
    }
}

} // namespace
