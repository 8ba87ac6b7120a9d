// Demo files: reading them, and playing them back through the real program.
#include "assets/Catalogue.h"
#include "core/MatchCore.h"
#include "shell/DemoFile.h"
#include "shell/DemoRecorder.h"
#include "support/GameProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <type_traits>

namespace
{

// Tests the demo format at two levels: scripts are parsed in this process, and whole runs of the
// game happen in a child process judged by its exit code, error output, trace and files. play()
// turns a trace into JSON objects, one for each line, and frameAt() and spriteOf() pick values out
// of them. The playback tests compare those values with a match run here on the same inputs, or
// with known numbers. The RunFiles tests work in temporary folders and check that output gathers
// in a .partial- file and takes its final name only after a finished run.
std::optional<DemoScript> parse(const QByteArray &text, QString &error)
{
    return ParseDemo(text, DemoComponentsOfWindow(), error);
}

TEST(DemoFile, ReadsEveryStep)
{
    QString error;
    const auto script =
        parse("krugoboy-demo 1\n# a comment\n\nset Edit1 Ann Lee \nset edFragL\n"
              "tick RedHuman 0\nclick bbRun\nkey 27\nframe 10 4 9\nframes 100 16 2\n"
              "computer easy strong 9223372036854775807\nnetmatch begins\nnetmatch ends\n",
              error);
    ASSERT_TRUE(script) << error.toStdString();
    ASSERT_EQ(script->steps.size(), 10u);
    EXPECT_EQ(script->steps[0].text, "Ann Lee ") << "the rest of the line, spaces kept";
    EXPECT_EQ(script->steps[1].text, "");
    EXPECT_FALSE(script->steps[2].ticked);
    EXPECT_EQ(script->steps[3].component, "bbRun");
    EXPECT_EQ(script->steps[4].key, 27);
    // Each number after the count sets the bit of that input: 4 and 9 give 16 + 512 = 528.
    EXPECT_EQ(script->steps[5].states, TDXInputStates((1 << 4) | (1 << 9)));
    EXPECT_EQ(script->steps[6].count, 100);
    // In "frames" the number after the count is the lag count, 16 here; in "frame" the inputs come
    // straight after the count.
    EXPECT_EQ(script->steps[6].lagCount, 16);
    // The seed in the script is 2^63 - 1, the largest one accepted; the refusal table below holds
    // the next number up, 9223372036854775808, as a bad number.
    const ComputerStart computer{ComputerLevel::Easy, ComputerLevel::Strong, kMaxComputerSeed};
    EXPECT_EQ(script->steps[7].computer, computer);
    EXPECT_EQ(script->steps[8].kind, DemoStep::NetMatch);
    EXPECT_TRUE(script->steps[8].ticked);
    EXPECT_EQ(FormatDemoStep(script->steps[9]), "netmatch ends");
    for (const DemoStep &step : script->steps) // every step writes back as it was read
        EXPECT_TRUE(parse(QByteArray("krugoboy-demo 1\n") + FormatDemoStep(step).toUtf8(), error));
}

TEST(DemoFile, RefusesWhatItCannotReadNamingTheLine)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "line 1: not a demo"},
        {"krugoboy-demo 2\n", "line 1: not a demo"},
        {"krugoboy-demo 1\njump 3\n", "line 2: unknown step \"jump\""},
        {"krugoboy-demo 1\nclick bbNowhere\n", "line 2: no button named \"bbNowhere\""},
        {"krugoboy-demo 1\nset Edit9 x\n", "line 2: no edit named \"Edit9\""},
        {"krugoboy-demo 1\ntick CheckBox5 1\n", "line 2: no check box named \"CheckBox5\""},
        {"krugoboy-demo 1\n\nframe 10 36\n", "line 3: bad number \"36\""},
        {"krugoboy-demo 1\nframe 0\n", "line 2: bad number \"0\""},
        {"krugoboy-demo 1\nframe -5\n", "line 2: bad number \"-5\""},
        {"krugoboy-demo 1\nframes 99999999999 10\n", "line 2: bad number"},
        {"krugoboy-demo 1\nkey 65536\n", "line 2: bad number"},
        {"krugoboy-demo 1\ntick Sound 2\n", "line 2: bad number"},
        {"krugoboy-demo 1\nframe\n", "line 2: truncated"},
        {"krugoboy-demo 1\nframes 10\n", "line 2: truncated"},
        {"krugoboy-demo 1\ntick Sound\n", "line 2: truncated"},
        {"krugoboy-demo 1\nclick\n", "line 2: truncated"},
        {"krugoboy-demo 1\ncomputer easy 5\n", "line 2: truncated"},
        {"krugoboy-demo 1\ncomputer easy hard 5\n", "line 2: bad level \"hard\""},
        {"krugoboy-demo 1\ncomputer Easy easy 5\n", "line 2: bad level \"Easy\""},
        {"krugoboy-demo 1\ncomputer easy easy 9223372036854775808\n", "line 2: bad number"},
        {"krugoboy-demo 1\ncomputer easy easy -1\n", "line 2: bad number"},
        {"krugoboy-demo 1\ncomputer easy easy 1 2\n", "line 2: unexpected \"2\""},
        {"krugoboy-demo 1\nnetmatch\n", "line 2: bad \"netmatch\""},
        {"krugoboy-demo 1\nnetmatch starts\n", "line 2: bad \"netmatch\""},
        {"krugoboy-demo 1\nnetmatch begins now\n", "line 2: bad \"netmatch\""},
        {"krugoboy-demo 1\nframes 10000000 1\nframes 10000000 1\nframes 10000000 1\nframes "
         "10000000 1\n"
         "frames 10000000 1\nframes 10000000 1\nframes 10000000 1\nframes 10000000 1\nframes "
         "10000000 1\n"
         "frames 10000000 1\nframe 1\n",
         "line 12: too many frames"},
    };
    for (const auto &c : cases) {
        // A new string for each row, so a message left by the row before cannot satisfy the check.
        QString error;
        EXPECT_FALSE(parse(c.text, error)) << c.text;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message)))
            << c.text << " gave " << error.toStdString();
    }
}

TEST(DemoFile, RandomBytesNeverCrash)
{
    // A fixed seed makes the same 200 scripts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes("krugoboy-demo 1\n");
        for (int i = 0; i < 200; ++i) {
            // The unsigned arithmetic wraps at 32 bits, which is what this kind of generator
            // needs.
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the upper half is
            // used. The literal has 33 characters and its closing zero, 34 elements in all: index
            // 33 is in range and puts zero bytes into the script too.
            bytes.append(char("framesk 0123456789\n#$-xbbRunEdit1"[(seed >> 16) % 34]));
        }
        QString error;
        const bool read = parse(bytes, error).has_value(); // never a crash or a hang
        EXPECT_TRUE(read || error.startsWith("line ")) << error.toStdString();
    }
}

// Plays a demo through the real program without a window; returns the trace lines.
struct Playback {
    int exitCode = -1;
    QString errors;
    // In the order the game wrote them. A line that is not a JSON object becomes an empty object,
    // which frameAt() passes over because it has no "event".
    std::vector<QJsonObject> trace;
};

Playback play(const QString &demoPath)
{
    const DemoRun run = PlayDemoInProcess(demoPath);
    Playback result{run.exitCode, run.errors, {}};
    // The trace ends in a line break, so the split leaves an empty last piece; it is skipped
    // rather than stored as an empty object.
    for (const QByteArray &line : run.trace.split('\n'))
        if (!line.isEmpty())
            result.trace.push_back(QJsonDocument::fromJson(line).object());
    return result;
}

QString demo(const char *name)
{
    return QStringLiteral(KRUG_SOURCE_DIR "/tests/demos/") + QLatin1String(name);
}

// The first frame event whose number is `frame`.
QJsonObject frameAt(const Playback &p, int frame)
{
    // A linear search from the start; the objects are const, so looking up a missing key adds
    // nothing to them.
    for (const QJsonObject &o : p.trace)
        if (o["event"] == "frame" && o["frame"].toInt() == frame)
            return o;
    // An empty object means that no such frame was traced; tests use isEmpty() on it to prove that
    // playback stopped.
    return {};
}

QJsonObject spriteOf(const QJsonObject &line, const char *className)
{
    // Sprites are listed in the order they were drawn, so with several of one class the first
    // drawn is returned.
    for (const QJsonValue &s : line["sprites"].toArray())
        if (s.toObject()["class"] == QLatin1String(className))
            return s.toObject();
    return {};
}

// Playback runs the demo's frames on the match one by one while the frames run,
// and the trace writes each frame's match as it came out: field by field, sound
// by sound and sprite by sprite the match run headless on the demo's inputs.
TEST(DemoPlayback, TheTraceIsTheMatchFrameByFrame)
{
    for (const char *name : {"straight_throw.demo", "kill_and_respawn.demo", "limit_zero.demo"}) {
        // Puts the demo's name into each failure below, including those raised inside the field
        // callback.
        SCOPED_TRACE(name);
        const Playback p = play(demo(name));
        ASSERT_EQ(p.exitCode, 0) << p.errors.toStdString();
        QFile file(demo(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString error;
        // The same file the game played is parsed again here, so both matches get their inputs
        // from one source.
        const std::optional<DemoScript> script = parse(file.readAll(), error);
        ASSERT_TRUE(script) << error.toStdString();

        // The match start the demo clicked, with the settings its trace line shows.
        const auto start = std::find_if(p.trace.begin(), p.trace.end(), [](const QJsonObject &o) {
            return o["event"] == "bbRunClick";
        });
        // Leaves the test before the end iterator could be read below.
        ASSERT_NE(start, p.trace.end());
        MatchCore match(CatalogueImages());
        // The trace holds the limit as a number and the players' flags as 0 or 1, while StartMatch
        // takes the limit as text, so they are converted back.
        match.StartMatch({QString::number((*start)["FragLimit"].toInt()),
                          (*start)["RedName"].toString(), (*start)["BlueName"].toString(),
                          (*start)["RedPlays"].toInt() == 1, (*start)["BluePlays"].toInt() == 1});
        // Takes out and drops what the start itself raised, so that it does not mix with the
        // events of the first frame.
        match.TakeEvents();
        QJsonArray drawn;
        // Called while Frame() runs; it fills the array with the same keys as the trace's
        // "sprites". Array comparison respects order, so a changed drawing order fails as well as
        // a changed position.
        match.Engine().OnDrawn = [&drawn](const TSprite &sprite) {
            const SpriteBounds b = sprite.BoundsRect();
            drawn.append(QJsonObject{{"class", QString::fromLatin1(sprite.ClassName())},
                                     {"x", double(b.Left)},
                                     {"y", double(b.Top)},
                                     {"frame", double(sprite.DrawnFrame())}});
        };

        // Runs on across the script's steps, since the trace numbers the frames of the whole
        // playback from 1.
        int frameNumber = 0;
        for (const DemoStep &step : script->steps) {
            // The clicks and settings of the demo are already contained in the settings passed to
            // StartMatch.
            if (step.kind != DemoStep::Frames)
                continue;
            // A stopped timer ends the match even when the demo still asks for frames, just as in
            // the game: limit_zero.demo stops after frame 25.
            for (std::int64_t i = 0; i < step.count && match.Display().timerOn; ++i) {
                // Emptied before Frame(), because the callback appends during it and would
                // otherwise carry over the last frame's sprites.
                drawn = {};
                const MatchEvents events = match.Frame(step.states, step.lagCount, nullptr);
                const QJsonObject line = frameAt(p, ++frameNumber);
                ASSERT_FALSE(line.isEmpty()) << "frame " << frameNumber;
                ForEachField(match.State(), [&](const char *field, const auto &value, Traced t) {
                    if (t == Traced::No)
                        return;
                    // Chosen at compile time, since a QString cannot be cast to double. Other
                    // field types are compared as double, the form in which JSON numbers are read
                    // back.
                    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
                        EXPECT_EQ(line[field].toString(), value) << frameNumber << field;
                    else
                        EXPECT_EQ(line[field].toDouble(), double(value)) << frameNumber << field;
                });
                // Both lists keep the order of play, so two sounds swapped within a frame count as
                // a difference.
                QStringList sounds, traced;
                for (const MatchEvent &e : events)
                    if (e.kind == MatchEvent::Kind::Sound)
                        sounds << e.sound;
                for (const QJsonValue &sound : line["sounds"].toArray())
                    traced << sound.toObject()["name"].toString();
                EXPECT_EQ(traced, sounds) << "frame " << frameNumber;
                EXPECT_EQ(line["sprites"].toArray(), drawn) << "frame " << frameNumber;
            }
        }
        // Shows that the loop really compared something: a demo whose match stopped at once would
        // otherwise pass with hardly a frame checked.
        EXPECT_GT(frameNumber, 20);
        EXPECT_TRUE(frameAt(p, frameNumber + 1).isEmpty()) << "no frame beyond the match's";
    }
}

TEST(DemoPlayback, KillRespawnAtZeroAndTheWinnerBanner)
{
    const Playback p = play(demo("kill_and_respawn.demo"));
    ASSERT_EQ(p.exitCode, 0) << p.errors.toStdString();
    const QJsonObject kill = frameAt(p, 169); // red threw in frame 98: its 71st step
    EXPECT_EQ(kill["BlueDead"].toInt(), 1);
    EXPECT_EQ(kill["sounds"].toArray().at(0).toObject()["name"], "Death");
    // The blood lies at x 64, the same column that BlueX still holds in frame 219.
    const QJsonObject blood = spriteOf(kill, "TBlood");
    EXPECT_EQ(blood["x"].toInt(), 64);
    EXPECT_EQ(blood["y"].toInt(), 512);
    // Counted from the throw like the kill: 98 + 71 = 169 for the hit and 98 + 97 = 195 for the
    // catch.
    EXPECT_EQ(frameAt(p, 195)["RedShot"].toInt(), 0) << "caught on the 97th step";
    // Fifty frames after the kill in frame 169.
    const QJsonObject back = frameAt(p, 219);
    EXPECT_EQ(back["BlueX"].toDouble(), 64) << "the record is taken before the respawn";
    EXPECT_EQ(spriteOf(back, "TGamerBlue")["x"].toInt(), 0);
    EXPECT_EQ(back["RedFrags"].toInt(), 1);
    EXPECT_EQ(back["lbRed"].toString(), "Фраги : 1");
    // Compared letter for letter, with the doubled "с": this is the text the match produces, and
    // the English face looks it up in this spelling.
    EXPECT_EQ(back["banner"].toObject()["caption"].toString(), "Крассный !!!");
    EXPECT_EQ(back["banner"].toObject()["colour"].toString(), "clRed");
    EXPECT_TRUE(back["panels"].toArray().contains("pnWinner"));
    const QJsonObject last = p.trace.back();
    EXPECT_EQ(last["timer"].toString(), "off");
    // By the end the banner has grown to 60; in the zero limit demo below it measures 14 in its
    // first frame.
    EXPECT_EQ(last["banner"].toObject()["size"].toInt(), 60);
}

TEST(DemoPlayback, LimitZeroStopsTheFramesAtTheTwentyFifth)
{
    const Playback p = play(demo("limit_zero.demo"));
    ASSERT_EQ(p.exitCode, 0) << p.errors.toStdString();
    // With a limit of zero the score of zero already meets it, so the banner is up from the first
    // frame.
    EXPECT_EQ(frameAt(p, 1)["banner"].toObject()["size"].toInt(), 14);
    EXPECT_EQ(frameAt(p, 25)["timer"].toString(), "off");
    EXPECT_TRUE(frameAt(p, 26).isEmpty()) << "frames of the demo after the stop do not run";
}

TEST(DemoPlayback, UnreadableDemoIsRefusedBeforeAnythingRuns)
{
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.demo"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("krugoboy-demo 1\nclick bbRun\nfly away\n");
    // Closing writes the buffered bytes out before the game, another process, opens the file.
    bad.close();
    const Playback p = play(bad.fileName());
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_TRUE(p.errors.contains("line 3: unknown step \"fly\"")) << p.errors.toStdString();
    EXPECT_TRUE(p.trace.empty()) << "not even FormCreate ran";
    EXPECT_EQ(play(dir.filePath("missing.demo")).exitCode, 2);
}

// --- the files a run reads and writes ----------------------------------------

// The game without a window, at full speed.
const QStringList kWindowless{"-platform", "offscreen", "--fps", "0"};

QByteArray contents(const QString &path)
{
    // The marker tells a file that cannot be opened from one that is empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed, and its bytes written out, when the helper returns. A failed ASSERT
    // leaves just this helper, not the calling test, and needs the void return type.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList partialFiles(const QString &folder)
{
    // Gives bare names without the folder; hidden files are listed too, so a temporary file with a
    // leading dot would not be missed.
    return QDir(folder).entryList({"*.partial-*"}, QDir::Files | QDir::Hidden);
}

TEST(RunFiles, RefusalsSayWhatAndWhyAndTouchNothing)
{
    QTemporaryDir dir;
    const QString m = dir.filePath("m.demo");
    QFile::copy(demo("limit_zero.demo"), m);
    // Kept to compare with after each row, since several rows name this demo as an output.
    const QByteArray demoBytes = contents(m);
    writeFile(dir.filePath("t.jsonl"), "an earlier trace\n");
    // A relative link target is resolved from the link's own folder, so both links stay inside the
    // temporary one.
    QFile::link("m.demo", dir.filePath("link.demo"));
    QFile::link("new.demo", dir.filePath("dangling.demo")); // names a file not made yet
    QDir(dir.path()).mkdir("sub");
    // Opening a pipe for reading normally waits for a writer, so the game has to refuse it by its
    // type rather than hang.
    ASSERT_EQ(mkfifo(dir.filePath("fifo").toUtf8().constData(), 0600), 0);
    QFile big(dir.filePath("big.demo"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(demoBytes);
    // One byte over the limit, and the file begins with a valid demo, so its size is what gets it
    // refused.
    ASSERT_TRUE(big.resize(kMaxDemoBytes + 1));
    big.close();

    // Exit code 1 belongs to the two /dev/full rows, where the device opens but writing to it
    // fails; the other rows give 2. The same-file rows reach one file by "./", by "sub/..",
    // through a link, and through a link whose target does not exist yet, so comparing the names
    // as typed would not be enough.
    const struct {
        QStringList options;
        int exitCode;
        const char *message;
    } cases[] = {
        {{"--play", "big.demo"}, 2, "big.demo: too large: a demo is at most 16 MiB"},
        {{"--play", "fifo"}, 2, "fifo: not a regular file"},
        {{"--play", "/dev/zero"}, 2, "/dev/zero: not a regular file"},
        {{"--play", "sub"}, 2, "sub: not a regular file"},
        {{"--play", "m.demo", "--trace", "/dev/full"},
         1,
         "cannot write /dev/full: No space left on device"},
        {{"--record", "/dev/full"}, 1, "cannot write /dev/full: No space left on device"},
        {{"--play", "m.demo", "--trace", "m.demo"},
         2,
         "--play and --trace name the same file: m.demo"},
        {{"--play", "m.demo", "--trace", "./link.demo"},
         2,
         "--play and --trace name the same file: ./link.demo"},
        {{"--trace", "sub/../m.demo", "--play", "link.demo"},
         2,
         "--play and --trace name the same file: sub/../m.demo"},
        {{"--play", "m.demo", "--record", "./m.demo"},
         2,
         "--record and --play cannot be used together"},
        {{"--record", "m.demo", "--trace", dir.filePath("link.demo")},
         2,
         "--record and --trace name the same file"},
        {{"--record", "new.demo", "--trace", "dangling.demo"},
         2,
         "--record and --trace name the same file"},
        {{"--play", "m.demo", "--trace", "no/such/folder/t.jsonl"},
         2,
         "cannot write no/such/folder/t.jsonl: No such file"},
    };
    for (const auto &c : cases) {
        // The temporary folder is the working folder of the game, so the relative names in the
        // rows resolve there.
        const GameRun run = RunGame(dir.path(), kWindowless + c.options);
        const std::string what = c.options.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message)))
            << what << " said: " << run.errors.toStdString();
        EXPECT_EQ(contents(m), demoBytes) << what;
        EXPECT_EQ(contents(dir.filePath("t.jsonl")), "an earlier trace\n") << what;
        // Also covers the dangling link: writing through it would create new.demo.
        EXPECT_FALSE(QFile::exists(dir.filePath("new.demo"))) << what;
        EXPECT_EQ(partialFiles(dir.path()), QStringList()) << what;
    }
}

TEST(RunFiles, AFinishedRunPutsItsFilesInPlaceOfTheEarlierOnes)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("t.jsonl"), "an earlier trace\n");
    const GameRun run =
        RunGame(dir.path(),
                kWindowless + QStringList{"--play", demo("limit_zero.demo"), "--trace", "t.jsonl"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The message gives the temporary name, whose ending differs from run to run, so only the part
    // before it is compared.
    EXPECT_TRUE(run.errors.contains("t.jsonl is written as " + dir.filePath("t.jsonl.partial-")))
        << run.errors.toStdString();
    const QList<QByteArray> lines = contents(dir.filePath("t.jsonl")).split('\n');
    EXPECT_TRUE(lines.front().contains("\"event\":\"FormCreate\""));
    // 29 pieces in all; the last one is empty, because the text ends in a line break.
    EXPECT_EQ(lines.size(), 1 + 2 + 25 + 1)
        << "FormCreate, two clicks, 25 frames, the final line break";
    EXPECT_EQ(partialFiles(dir.path()), QStringList());
}

TEST(RunFiles, AFailedWriteStopsTheRunAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("t.jsonl"), "an earlier trace\n");
    // Files of at most 8 KiB: the trace of the demo's 25 frames does not fit.
    const GameRun run =
        RunGame(dir.path(),
                kWindowless + QStringList{"--play", demo("limit_zero.demo"), "--trace", "t.jsonl"},
                "trap '' XFSZ; ulimit -f 8;");
    // With the XFSZ signal ignored, a write beyond the limit fails with an error instead of
    // killing the process, so the game can still report it and choose its exit code.
    EXPECT_EQ(run.exitCode, 1);
    const QStringList partial = partialFiles(dir.path());
    // Stops here unless there is exactly one file, because partial[0] is read next.
    ASSERT_EQ(partial.size(), 1) << run.errors.toStdString();
    EXPECT_TRUE(
        run.errors.contains("cannot write t.jsonl: File too large; what was written is kept in " +
                            dir.filePath(partial[0])))
        << run.errors.toStdString();
    EXPECT_EQ(contents(dir.filePath("t.jsonl")), "an earlier trace\n");
    const QByteArray written = contents(dir.filePath(partial[0]));
    // 8 units of 1024 bytes: the file is filled right up to the limit, so its last line may be cut
    // short.
    EXPECT_EQ(written.size(), 8192);
    EXPECT_TRUE(written.startsWith("{\"BloodClear\":0,"))
        << "the lines before the failure stay as they were";
    EXPECT_FALSE(written.contains("\"frame\":25,")) << "the run stopped at the failure";
}

TEST(RunFiles, AnInterruptedRecordLeavesTheEarlierDemoInPlace)
{
    QTemporaryDir dir;
    const QByteArray earlier = contents(demo("straight_throw.demo"));
    writeFile(dir.filePath("m.demo"), earlier);
    QProcess game;
    // Started by hand rather than with RunGame, because this run has to be killed while it is
    // still going.
    PrepareGameProcess(game, dir.path());
    game.start(QStringLiteral(KRUG_GAME_EXE), {"-platform", "offscreen", "--record", "m.demo"});
    ASSERT_TRUE(game.waitForStarted());
    // The live run waits for input; it is killed once it has said where it writes.
    QByteArray said;
    // At most 300 waits of 100 ms, about 30 seconds. The output is added up because the message
    // may arrive in several pieces.
    for (int i = 0; i < 300 && !said.contains("until the run ends"); ++i) {
        game.waitForReadyRead(100);
        said += game.readAllStandardError();
    }
    // A killed process gets no chance to tidy up or rename, so what remains is what was on disk at
    // that moment.
    game.kill();
    // The folder is examined only after the process is gone.
    game.waitForFinished();
    EXPECT_EQ(contents(dir.filePath("m.demo")), earlier);
    const QStringList partial = partialFiles(dir.path());
    ASSERT_EQ(partial.size(), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(dir.filePath(partial[0]).toUtf8()))
        << "the message names the temporary file";
    // The header is already on disk although nothing was recorded, so it is written out at the
    // start and not held back until the end.
    EXPECT_EQ(contents(dir.filePath(partial[0])), "krugoboy-demo 1\n");
}

} // namespace
