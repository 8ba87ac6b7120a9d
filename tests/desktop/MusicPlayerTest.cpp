// The music player: the MIDI file check, the open failures and the play / stop
// state machine. The pieces are written by the tests; to reach an end quickly the
// tests pull samples from the synthesizer themselves (PullSamples), on top of the
// real-time pull of SDL's dummy audio driver.
#include "SoundTestEnvironment.h"
#include "desktop/TMediaPlayer.h"
#include "platform/Exceptions.h"
#include "platform/MidiFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace
{

using soundtest::ScopedEnv;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}
QByteArray be32(quint32 v)
{
    return bytes({int(v >> 24), int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v & 0xFF)});
}

QByteArray chunk(const char *id, const QByteArray &body)
{
    return QByteArray(id, 4) + be32(body.size()) + body;
}

QByteArray header(int format, int tracks, int division = 480)
{
    return chunk("MThd",
                 bytes({0, format, tracks >> 8, tracks & 0xFF, division >> 8, division & 0xFF}));
}

const QByteArray EndOfTrack = bytes({0x00, 0xFF, 0x2F, 0x00});

// One note of a quarter at the default tempo: 480 ticks, half a second. The note
// ends at tick 480 and the track at 480 + rest.
QByteArray noteTrack(int restTicks = 0)
{
    QByteArray body = bytes({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0});
    // End of Track after the rest, written as a two-byte delta time.
    body += bytes({0x80 | ((restTicks >> 7) & 0x7F), restTicks & 0x7F, 0xFF, 0x2F, 0x00});
    return chunk("MTrk", body);
}

QByteArray onePiece(int restTicks = 0)
{
    return header(0, 1) + noteTrack(restTicks);
}

// ---- the file check ----

TEST(MidiFileTest, ReadsTheOutlineOfAWellFormedFile)
{
    // Format 1, two tracks: a tempo map with text, a time signature and a system
    // exclusive message; a note track with running status. An unknown chunk in
    // between is skipped.
    QByteArray tempoMap = bytes({0x00, 0xFF, 0x03, 0x04, 'L',  'e',  'a',  'd',  0x00, 0xFF,
                                 0x58, 0x04, 4,    2,    24,   8,    0x00, 0xF0, 0x03, 0x7E,
                                 0x7F, 0xF7, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    tempoMap += bytes({0x8F, 0x00, 0xFF, 0x2F, 0x00}); // End of Track at 1920
    QByteArray notes =
        bytes({0x00, 0xC0, 0x10, 0x00, 0x90, 64, 90, 0x10, 67, 90, 0x83, 0x60, 64, 0, 0x00, 67, 0});
    notes += EndOfTrack; // at 496
    const QByteArray file = header(1, 2, 96) + chunk("MTrk", tempoMap) + chunk("XFIH", "ignored") +
                            chunk("MTrk", notes);

    QString problem;
    const auto info = ReadMidiFile(file, &problem);
    ASSERT_TRUE(info) << problem.toStdString();
    EXPECT_EQ(info->Format, 1);
    EXPECT_EQ(info->TrackCount, 2);
    EXPECT_EQ(info->TicksPerQuarter, 96);
    EXPECT_EQ(info->LengthTicks, 1920);
}

struct BadFile {
    const char *what;
    QByteArray bytes;
};

std::vector<BadFile> badFiles()
{
    const QByteArray good = onePiece();
    auto track = [](const QByteArray &events) { return header(0, 1) + chunk("MTrk", events); };
    return {
        {"empty file", QByteArray()},
        {"truncated header", good.left(10)},
        {"not a MIDI header", "RIFF" + good.mid(4)},
        {"header length 5", QByteArray("MThd") + be32(5) + bytes({0, 0, 0, 1, 1}) + noteTrack()},
        {"header length 8",
         QByteArray("MThd") + be32(8) + bytes({0, 0, 0, 1, 1, 0xE0, 0, 0}) + noteTrack()},
        {"format 3", header(3, 1) + noteTrack()},
        {"no tracks", header(1, 0)},
        {"format 0 with two tracks", header(0, 2) + noteTrack() + noteTrack()},
        {"SMPTE division", header(0, 1, 0xE728) + noteTrack()},
        {"zero division", header(0, 1, 0) + noteTrack()},
        {"track length past the end", header(0, 1) + QByteArray("MTrk") + be32(100) + EndOfTrack},
        {"second track missing", header(1, 2) + noteTrack()},
        {"chunk name not text", header(0, 1) + chunk("\xC0\xC1\xC2\xC3", "x") + noteTrack()},
        {"no End of Track", track(bytes({0x00, 0x90, 60, 100}))},
        {"data byte without status", track(bytes({0x00, 60, 100}) + EndOfTrack)},
        {"running status after a meta event",
         track(bytes({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 60, 0}) + EndOfTrack)},
        {"five-byte delta time",
         track(bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100}) + EndOfTrack)},
        {"meta data past the chunk", track(bytes({0x00, 0xFF, 0x01, 0x40, 'a'}))},
        {"tempo of two bytes", track(bytes({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}) + EndOfTrack)},
        {"tempo of zero", track(bytes({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}) + EndOfTrack)},
        {"End of Track with data", track(bytes({0x00, 0xFF, 0x2F, 0x01, 0x00}))},
        {"sysex past the chunk", track(bytes({0x00, 0xF0, 0x7F, 0x01}))},
        {"escape status F7", track(bytes({0x00, 0xF7, 0x01, 0xF8}) + EndOfTrack)},
        {"system status F1", track(bytes({0x00, 0xF1, 0x01}) + EndOfTrack)},
        {"data byte out of range", track(bytes({0x00, 0x90, 60, 0xE4}) + EndOfTrack)},
        {"cut inside a note", track(bytes({0x00, 0x90, 60}))},
    };
}

TEST(MidiFileTest, RefusesMalformedFiles)
{
    for (const BadFile &bad : badFiles()) {
        QString problem;
        EXPECT_FALSE(ReadMidiFile(bad.bytes, &problem)) << bad.what;
        EXPECT_FALSE(problem.isEmpty()) << bad.what;
    }
}

TEST(MidiFileTest, RefusesEveryCutOfAGoodFile)
{
    const QByteArray good = header(1, 2) + noteTrack() + noteTrack(960);
    ASSERT_TRUE(ReadMidiFile(good));
    for (qsizetype length = 0; length < good.size(); ++length)
        EXPECT_FALSE(ReadMidiFile(good.left(length))) << "cut at " << length;
}

TEST(MidiFileTest, SurvivesRandomBytes)
{
    // Under the address sanitizer a read outside the buffer fails the test.
    std::mt19937 random(1234);
    const QByteArray good = header(1, 2) + noteTrack() + noteTrack(960);
    for (int round = 0; round < 2000; ++round) {
        QByteArray file = good;
        if (round % 2 == 0) {
            file.resize(random() % 80);
            for (auto &byte : file)
                byte = char(random());
            if (round % 4 == 0)
                file.replace(0, 4, "MThd");
        } else {
            for (int flips = 1 + random() % 4; flips > 0; --flips)
                file[random() % file.size()] = char(random());
        }
        const auto info = ReadMidiFile(file);
        if (info) {
            EXPECT_GE(info->TrackCount, 1);
            EXPECT_GE(info->LengthTicks, 0);
        }
    }
}

// ---- the player ----

class MusicPlayerTest : public ::testing::Test
{
  protected:
    QString write(const QByteArray &contents, const QString &name = "Angel.mid")
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    void openPiece(const QByteArray &contents)
    {
        player.FileName = write(contents);
        player.Open();
    }

    // Renders until the piece ends (at most a minute of music).
    void runToEnd()
    {
        for (int i = 0; i < 600 && !player.Ended(); ++i)
            player.PullSamples(4410);
        ASSERT_TRUE(player.Ended());
    }

    static QString openError(TMediaPlayer &player)
    {
        try {
            player.Open();
        } catch (const EMCIDeviceError &error) {
            return error.Message();
        }
        return QStringLiteral("(no error)");
    }

    QTemporaryDir folder;
    TMediaPlayer player;
};

TEST_F(MusicPlayerTest, OpenRefusesFilesThatCannotBePlayed)
{
    player.FileName = folder.filePath("Angel.mid");
    EXPECT_EQ(openError(player),
              "The specified file was not found: \"" + folder.filePath("Angel.mid") + "\"");
    player.FileName = "";
    EXPECT_TRUE(openError(player).startsWith("The specified file was not found: \"\" in "));
    player.FileName = folder.path();
    EXPECT_EQ(openError(player), "The specified file cannot be read.");

    for (const BadFile &bad : badFiles()) {
        player.FileName = write(bad.bytes);
        EXPECT_TRUE(openError(player).startsWith("The file is not a valid MIDI file ("))
            << bad.what;
        EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady) << bad.what;
    }
}

TEST_F(MusicPlayerTest, OpenWithoutAUsableSoundfontFails)
{
    const QString notAFont = write("this is no soundfont", "font.sf2");
    for (const QString &font : {notAFont, folder.filePath("missing.sf2")}) {
        ScopedEnv soundFont("KRUGOBOY_SOUNDFONT", font.toLocal8Bit().constData());
        player.FileName = write(onePiece());
        const QString message = openError(player);
        EXPECT_TRUE(message.startsWith("No usable soundfont was found at " + font))
            << message.toStdString();
        EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady);
    }
}

TEST_F(MusicPlayerTest, SoundfontThatFailsToLoadLeavesThePlayerSilentAndSaysWhy)
{
    // The RIFF header of a soundfont passes the check at Open; the body is no soundfont,
    // which only the loading beside the start finds out.
    const QString brokenFont = write(
        QByteArray("RIFF\x10\0\0\0sfbkLIST\x04\0\0\0INFO", 24) + QByteArray(16, 'x'), "broken.sf2");
    ScopedEnv soundFont("KRUGOBOY_SOUNDFONT", brokenFont.toLocal8Bit().constData());
    openPiece(onePiece());
    EXPECT_NO_THROW(player.Play()) << "may still be loading";
    player.WaitLoaded();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady);
    for (const auto &use : {+[](TMediaPlayer &p) { p.Play(); }, +[](TMediaPlayer &p) { p.Stop(); },
                            +[](TMediaPlayer &p) { p.PullSamples(64); }}) {
        try {
            use(player);
            ADD_FAILURE() << "no error raised";
        } catch (const EMCIDeviceError &error) {
            EXPECT_TRUE(
                error.Message().startsWith("No usable soundfont was found at " + brokenFont))
                << error.Message().toStdString();
        }
    }
    player.Close();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady);
}

TEST_F(MusicPlayerTest, PlayAskedWhileLoadingStartsOnceLoaded)
{
    openPiece(onePiece(4800));
    player.Play(); // straight after Open: the soundfont is still loading
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpPlaying);
    player.PullSamples(44100);
    EXPECT_GT(player.Position(), 0);

    openPiece(onePiece(4800));
    player.Play();
    player.Stop(); // taken back before the load ended: nothing plays
    player.PullSamples(44100);
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), 0);
}

TEST_F(MusicPlayerTest, PlayAndStopNeedAnOpenDevice)
{
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady);
    EXPECT_THROW(player.Play(), EMCIDeviceError);
    EXPECT_THROW(player.Stop(), EMCIDeviceError);
}

TEST_F(MusicPlayerTest, AutoOpenOpensWhenTheFormIsLoaded)
{
    player.FileName = write(onePiece());
    player.Loaded();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady) << "AutoOpen is off";
    player.AutoOpen = true;
    player.Loaded();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Length(), 480);
}

TEST_F(MusicPlayerTest, PieceOpensPlaysAndEnds)
{
    openPiece(onePiece(480));
    EXPECT_EQ(player.Length(), 960);
    player.Play();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpPlaying);
    runToEnd();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), player.Length());

    player.Close();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpNotReady);
}

TEST_F(MusicPlayerTest, PlayingPiecePlaysOnWhenAskedToPlay)
{
    openPiece(onePiece(4800)); // five and a half seconds
    player.Play();
    player.PullSamples(44100); // one second: about 960 ticks
    const qint64 reached = player.Position();
    ASSERT_GT(reached, 0);

    player.Play();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpPlaying);
    EXPECT_GE(player.Position(), reached) << "no restart";
}

TEST_F(MusicPlayerTest, StoppedPieceContinuesWhereItStopped)
{
    openPiece(onePiece(4800));
    player.Play();
    player.PullSamples(44100);
    player.Stop();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpStopped);
    const qint64 stoppedAt = player.Position();
    ASSERT_GT(stoppedAt, 0);

    player.PullSamples(44100);
    EXPECT_EQ(player.Position(), stoppedAt) << "a stopped piece does not move";
    EXPECT_FALSE(player.Ended());

    player.Play();
    EXPECT_GE(player.Position(), stoppedAt) << "no rewind";
    player.PullSamples(22050);
    EXPECT_GT(player.Position(), stoppedAt);
}

TEST_F(MusicPlayerTest, EndedPieceStartsAgainFromTheBeginning)
{
    openPiece(onePiece(4800));
    player.Play();
    runToEnd();

    player.Play();
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpPlaying);
    EXPECT_FALSE(player.Ended());
    EXPECT_LT(player.Position(), player.Length() / 2) << "rewound to the start";
    runToEnd(); // and it plays through once more
}

TEST_F(MusicPlayerTest, WithoutAnAudioOutputPlayAndStopAreSilent)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    openPiece(onePiece());
    EXPECT_NO_THROW(player.Play());
    EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpStopped);
    EXPECT_NO_THROW(player.Stop());
    EXPECT_EQ(player.Position(), 0);
}

} // namespace
