// --sync-test N: every frame of a demo is run again after going back N frames;
// the demos of the house and a long random match come out the same, and the
// trace is the trace of the plain replay, byte for byte.
#include "support/GameProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace
{

DemoRun play(const QString &demoPath, int depth)
{
    return PlayDemoInProcess(
        demoPath, depth > 0 ? QStringList{"--sync-test", QString::number(depth)} : QStringList{});
}

// Two players pressing keys at random for half a minute of play, with kills,
// returns and a victory on the way.
QString randomDemo(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("random.demo");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("krugoboy-demo 1\nset edFragL 4\nclick bbPlay\nclick bbRun\n");
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        QByteArray line = "frames " + QByteArray::number(2 + rng() % 10) + " 10";
        for (int s = 2; s <= 11; ++s)
            if (rng() % (s == 2 || s == 3 || s == 7 || s == 8 ? 2 : 3) == 0)
                line += " " + QByteArray::number(s);
        f.write(line + "\n");
    }
    return path;
}

TEST(SyncTestOption, DemosComeOutTheSameAtEveryDepth)
{
    QTemporaryDir dir;
    const QStringList demos{QStringLiteral(KRUG_SOURCE_DIR "/tests/demos/kill_and_respawn.demo"),
                            QStringLiteral(KRUG_SOURCE_DIR "/tests/demos/limit_zero.demo"),
                            randomDemo(dir)};
    for (const QString &demo : demos) {
        const DemoRun plain = play(demo, 0);
        ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
        ASSERT_GT(plain.trace.count('\n'), 3);
        for (int depth : {1, 4, 8}) {
            const DemoRun checked = play(demo, depth);
            EXPECT_EQ(checked.exitCode, 0)
                << demo.toStdString() << " depth " << depth << ": " << checked.errors.toStdString();
            EXPECT_FALSE(checked.errors.contains("sync test"));
            EXPECT_EQ(checked.trace, plain.trace) << demo.toStdString() << " depth " << depth;
        }
    }
    // The random match saw kills: frag counts other than 0 in its trace.
    const DemoRun random = play(demos.back(), 0);
    EXPECT_TRUE(random.trace.contains("\"RedFrags\":1") ||
                random.trace.contains("\"BlueFrags\":1"));
}

TEST(SyncTestOption, RefusesADepthOutOfRange)
{
    for (const char *bad : {"0", "65", "x", ""}) {
        QProcess game;
        QStringList args{"-platform", "offscreen", "--sync-test"};
        if (*bad)
            args << bad;
        game.start(QStringLiteral(KRUG_GAME_EXE), args);
        ASSERT_TRUE(game.waitForFinished(20000));
        EXPECT_EQ(game.exitCode(), 2) << bad;
        EXPECT_TRUE(QString::fromUtf8(game.readAllStandardError()).contains("--sync-test")) << bad;
    }
}

} // namespace
