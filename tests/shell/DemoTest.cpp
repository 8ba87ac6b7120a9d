// Demo files: reading them, and playing them back through the real program.
#include "shell/DemoFile.h"
#include "shell/DemoSession.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::optional<DemoScript> parse(const QByteArray &text, QString &error)
{
    return ParseDemo(text, DemoComponentsOfWindow(), error);
}

TEST(DemoFile, ReadsEveryStep)
{
    QString error;
    const auto script = parse("krugoboy-demo 1\n# a comment\n\nset Edit1 Ann Lee \nset edFragL\n"
                              "tick RedHuman 0\nclick bbRun\nkey 27\nframe 10 4 9\nframes 100 16 2\n",
                              error);
    ASSERT_TRUE(script) << error.toStdString();
    ASSERT_EQ(script->steps.size(), 7u);
    EXPECT_EQ(script->steps[0].text, "Ann Lee ") << "the rest of the line, spaces kept";
    EXPECT_EQ(script->steps[1].text, "");
    EXPECT_FALSE(script->steps[2].ticked);
    EXPECT_EQ(script->steps[3].component, "bbRun");
    EXPECT_EQ(script->steps[4].key, 27);
    EXPECT_EQ(script->steps[5].states, TDXInputStates((1 << 4) | (1 << 9)));
    EXPECT_EQ(script->steps[6].count, 100);
    EXPECT_EQ(script->steps[6].lagCount, 16);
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
        {"krugoboy-demo 1\ntick CheckBox4 1\n", "line 2: no check box named \"CheckBox4\""},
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
        {"krugoboy-demo 1\nframes 10000000 1\nframes 10000000 1\nframes 10000000 1\nframes 10000000 1\n"
         "frames 10000000 1\nframes 10000000 1\nframes 10000000 1\nframes 10000000 1\nframes 10000000 1\n"
         "frames 10000000 1\nframe 1\n",
         "line 12: too many frames"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(parse(c.text, error)) << c.text;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message))) << c.text << " gave " << error.toStdString();
    }
}

TEST(DemoFile, RandomBytesNeverCrash)
{
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes("krugoboy-demo 1\n");
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1103515245u + 12345u;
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
    std::vector<QJsonObject> trace;
};

Playback play(const QString &demoPath)
{
    Playback result;
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(KRUG_BINARY_DIR "/generated/Angel.mid"), dir.filePath("Angel.mid"));
    QProcess game;
    game.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SDL_AUDIODRIVER", "dummy");
    game.setProcessEnvironment(env);
    game.start(QStringLiteral(KRUG_GAME_EXE),
               {"-platform", "offscreen", "--fps", "0", "--play", demoPath, "--trace", dir.filePath("trace.jsonl")});
    if (!game.waitForFinished(60000)) {
        game.kill();
        return result;
    }
    result.exitCode = game.exitCode();
    result.errors = QString::fromUtf8(game.readAllStandardError());
    QFile trace(dir.filePath("trace.jsonl"));
    if (trace.open(QIODevice::ReadOnly))
        for (const QByteArray &line : trace.readAll().split('\n'))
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
    for (const QJsonObject &o : p.trace)
        if (o["event"] == "frame" && o["frame"].toInt() == frame)
            return o;
    return {};
}

QJsonObject spriteOf(const QJsonObject &line, const char *className)
{
    for (const QJsonValue &s : line["sprites"].toArray())
        if (s.toObject()["class"] == QLatin1String(className))
            return s.toObject();
    return {};
}

TEST(DemoPlayback, StraightThrowIsCaughtOnItsHundredAndSeventyNinthStep)
{
    const Playback p = play(demo("straight_throw.demo"));
    ASSERT_EQ(p.exitCode, 0) << p.errors.toStdString();
    // Thrown in frame 1: step n of the disk runs in frame n + 1.
    const QJsonObject thrown = frameAt(p, 1);
    EXPECT_EQ(thrown["sounds"].toArray().at(0).toObject()["name"], "ATTACK");
    EXPECT_EQ(spriteOf(thrown, "TBulletRed")["y"].toInt(), 128);
    const QJsonObject spark = frameAt(p, 87);
    EXPECT_EQ(spriteOf(spark, "TBulletRed")["y"].toInt(), 558);
    EXPECT_EQ(spark["sounds"].toArray().at(0).toObject()["name"], "ISKRA");
    EXPECT_EQ(frameAt(p, 179)["RedShot"].toInt(), 1);
    const QJsonObject caught = frameAt(p, 180);
    EXPECT_EQ(caught["RedShot"].toInt(), 0);
    EXPECT_EQ(caught["RedGuard"].toInt(), 1);
    EXPECT_TRUE(spriteOf(caught, "TBulletRed").isEmpty());
}

TEST(DemoPlayback, KillRespawnAtZeroAndTheWinnerBanner)
{
    const Playback p = play(demo("kill_and_respawn.demo"));
    ASSERT_EQ(p.exitCode, 0) << p.errors.toStdString();
    const QJsonObject kill = frameAt(p, 169); // red threw in frame 98: its 71st step
    EXPECT_EQ(kill["BlueDead"].toInt(), 1);
    EXPECT_EQ(kill["sounds"].toArray().at(0).toObject()["name"], "Death");
    const QJsonObject blood = spriteOf(kill, "TBlood");
    EXPECT_EQ(blood["x"].toInt(), 64);
    EXPECT_EQ(blood["y"].toInt(), 512);
    EXPECT_EQ(frameAt(p, 195)["RedShot"].toInt(), 0) << "caught on the 97th step";
    const QJsonObject back = frameAt(p, 219);
    EXPECT_EQ(back["BlueX"].toDouble(), 64) << "the record is taken before the respawn";
    EXPECT_EQ(spriteOf(back, "TGamerBlue")["x"].toInt(), 0);
    EXPECT_EQ(back["RedFrags"].toInt(), 1);
    EXPECT_EQ(back["lbRed"].toString(), "Фраги : 1");
    EXPECT_EQ(back["banner"].toObject()["caption"].toString(), "Крассный !!!");
    EXPECT_EQ(back["banner"].toObject()["colour"].toString(), "clRed");
    EXPECT_TRUE(back["panels"].toArray().contains("pnWinner"));
    const QJsonObject last = p.trace.back();
    EXPECT_EQ(last["timer"].toString(), "off");
    EXPECT_EQ(last["banner"].toObject()["size"].toInt(), 60);
}

TEST(DemoPlayback, LimitZeroStopsTheFramesAtTheTwentyFifth)
{
    const Playback p = play(demo("limit_zero.demo"));
    ASSERT_EQ(p.exitCode, 0) << p.errors.toStdString();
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
    bad.close();
    const Playback p = play(bad.fileName());
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_TRUE(p.errors.contains("line 3: unknown step \"fly\"")) << p.errors.toStdString();
    EXPECT_TRUE(p.trace.empty()) << "not even FormCreate ran";
    EXPECT_EQ(play(dir.filePath("missing.demo")).exitCode, 2);
}

} // namespace
