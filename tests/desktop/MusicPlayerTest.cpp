// The music player: the MIDI file check, the open failures and the play / stop
// state machine. The pieces are written by the tests; to reach an end quickly the
// tests pull samples from the synthesizer themselves (PullSamples), on top of the
// real-time pull of SDL's dummy audio driver.
#include "SoundTestEnvironment.h"
#include "desktop/AudioDevice.h"
#include "desktop/MediaLibraries.h"
#include "desktop/TMediaPlayer.h"
#include "platform/Exceptions.h"
#include "platform/MidiFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fluidsynth.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <utility>
#include <vector>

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

QByteArray deltaTime(int ticks)
{
    QByteArray out(1, char(ticks & 0x7F));
    while (ticks >>= 7)
        out.prepend(char(0x80 | (ticks & 0x7F)));
    return out;
}

// A track from events at absolute ticks, in order; End of Track at `endTick`.
QByteArray trackOf(std::vector<std::pair<int, QByteArray>> events, int endTick)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray body;
    int at = 0;
    for (const auto &[tick, event] : events) {
        body += deltaTime(tick - at) + event;
        at = tick;
    }
    body += deltaTime(endTick - at) + bytes({0xFF, 0x2F, 0x00});
    return chunk("MTrk", body);
}

// About five seconds of music that keeps every part of the synthesizer busy: a
// tempo change, three instruments with chords and a note held throughout, drums,
// a pitch bend, and sustain with the pedal.
QByteArray busyPiece()
{
    std::vector<std::pair<int, QByteArray>> tempo = {
        {0, bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})},
        {1920, bytes({0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80})}};
    std::vector<std::pair<int, QByteArray>> piano = {
        {0, bytes({0xC0, 0})}, {0, bytes({0x90, 48, 90})}, {4320, bytes({0x80, 48, 0})}};
    for (int i = 0; i < 16; ++i) {
        const int key = 60 + (i * 5) % 12;
        piano.push_back({i * 240, bytes({0x90, key, 70 + i})});
        piano.push_back({i * 240 + 200, bytes({0x80, key, 0})});
    }
    std::vector<std::pair<int, QByteArray>> strings = {
        {0, bytes({0xC1, 48})},         {960, bytes({0x91, 64, 80})},
        {960, bytes({0x91, 67, 80})},   {960, bytes({0x91, 71, 80})},
        {1440, bytes({0xB1, 64, 127})}, {1600, bytes({0xE1, 0x00, 0x50})},
        {1920, bytes({0x81, 64, 0})},   {1920, bytes({0x81, 67, 0})},
        {1920, bytes({0x81, 71, 0})},   {3000, bytes({0xB1, 64, 0})}};
    std::vector<std::pair<int, QByteArray>> drums;
    for (int i = 0; i < 18; ++i) {
        drums.push_back({i * 240, bytes({0x99, i % 4 ? 42 : 36, 100})});
        drums.push_back({i * 240 + 60, bytes({0x89, i % 4 ? 42 : 36, 0})});
    }
    return header(1, 4) + trackOf(tempo, 4320) + trackOf(piano, 4320) + trackOf(strings, 4320) +
           trackOf(drums, 4320);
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

TEST_F(MusicPlayerTest, SoundfontCheckAtOpenAnswersAsTheSynthesizersOwn)
{
    // A RIFF file of another form the synthesizer hands to its instrument library,
    // which reads the whole file (and leaves a few bytes behind that the leak
    // checker would count): here a downloadable sounds header goes on to the
    // loading, which decides.
    struct Case {
        const char *what;
        QByteArray bytes;
        bool passes;
        std::optional<bool> synthesizerPasses; // none: not asked
    };
    const Case cases[] = {
        {"a soundfont's header", QByteArray("RIFF\x10\0\0\0sfbk", 12), true, true},
        {"downloadable sounds", QByteArray("RIFF\x10\0\0\0DLS ", 12), true, std::nullopt},
        {"a wave file", QByteArray("RIFF\x10\0\0\0WAVE", 12), false, std::nullopt},
        {"big-endian RIFF", QByteArray("RIFX\x10\0\0\0sfbk", 12), false, false},
        {"cut inside the form", QByteArray("RIFF\x10\0\0\0sfb", 11), false, false},
        {"the form first", QByteArray("sfbkRIFF\x10\0\0\0", 12), false, false},
        {"empty", QByteArray(), false, false},
    };
    const auto synthesizerSays = [](const QString &path) {
        return fluid_is_soundfont(QFile::encodeName(path).constData()) != 0;
    };
    for (const Case &c : cases) {
        const QString path = write(c.bytes, QStringLiteral("font.sf2"));
        EXPECT_EQ(TMediaPlayer::IsSoundFontFile(path), c.passes) << c.what;
        if (c.synthesizerPasses) {
            EXPECT_EQ(synthesizerSays(path), *c.synthesizerPasses) << c.what;
        }
    }
    // The synthesizer refuses these too, but its refusal of a path it cannot open
    // leaks a few bytes, which the leak checker would count against this test.
    for (const QString &path : {folder.path(), folder.filePath("missing.sf2")})
        EXPECT_FALSE(TMediaPlayer::IsSoundFontFile(path)) << path.toStdString();
    const QString installed = TMediaPlayer::SoundFontPath();
    EXPECT_EQ(TMediaPlayer::IsSoundFontFile(installed), synthesizerSays(installed));
}

// A start that shows its window first: the menu's music waits for the sound
// libraries until the window is painted, while a sound set-up, which cannot wait,
// loads them at once. Both in child processes, whose libraries are not yet in.
TEST_F(MusicPlayerTest, HeldBackSoundLibrariesLoadOnceTheWindowIsPainted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runEvents = [](int ms, const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    EXPECT_EXIT(
        {
            MediaLibraries::HoldBack();
            openPiece(onePiece(4800));
            player.Play();
            TMediaPlayer closedAtOnce;
            closedAtOnce.FileName = player.FileName;
            closedAtOnce.Open();
            closedAtOnce.Close(); // its loading thread, waiting for the libraries, lets go
            runEvents(200, [] { return false; });
            EXPECT_FALSE(MediaLibraries::Loaded());
            EXPECT_FALSE(AudioDevice::IsOpen());
            EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpStopped);

            QWidget window;
            window.resize(64, 64);
            window.show();
            MediaLibraries::AllowOncePainted(window);
            runEvents(10000, [this] { return player.Mode() == TMediaPlayer::TMPModes::mpPlaying; });
            EXPECT_TRUE(MediaLibraries::Loaded());
            EXPECT_TRUE(AudioDevice::IsOpen());
            EXPECT_EQ(player.Mode(), TMediaPlayer::TMPModes::mpPlaying);
            player.Close();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            MediaLibraries::HoldBack();
            bool ran = false;
            QObject context;
            MediaLibraries::WhenLoaded(&context, [&ran] { ran = true; });
            EXPECT_FALSE(ran);
            EXPECT_EQ(AudioDevice::Acquire(), AudioDevice::OpenResult::Opened);
            EXPECT_TRUE(MediaLibraries::Loaded());
            runEvents(1000, [&ran] { return ran; });
            EXPECT_TRUE(ran) << "what waited runs once they are in";
            AudioDevice::Release();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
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

// The piece's states, played by the live synthesizer and from the rendered stream.
class PlayerStatesTest : public MusicPlayerTest,
                         public ::testing::WithParamInterface<TMediaPlayer::AheadRendering>
{
  protected:
    void openPiece(const QByteArray &contents)
    {
        player.SetTestSettings({GetParam(), false});
        MusicPlayerTest::openPiece(contents);
        if (GetParam() == TMediaPlayer::AheadRendering::On) {
            player.WaitRenderedAhead();
            ASSERT_TRUE(player.PlaysRenderedAhead());
        }
    }
};

TEST_P(PlayerStatesTest, PieceOpensPlaysAndEnds)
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

TEST_P(PlayerStatesTest, PlayingPiecePlaysOnWhenAskedToPlay)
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

TEST_P(PlayerStatesTest, StoppedPieceContinuesWhereItStopped)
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

TEST_P(PlayerStatesTest, EndedPieceStartsAgainFromTheBeginning)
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

INSTANTIATE_TEST_SUITE_P(LiveAndRenderedAhead, PlayerStatesTest,
                         ::testing::Values(TMediaPlayer::AheadRendering::Off,
                                           TMediaPlayer::AheadRendering::On),
                         [](const auto &info) {
                             return info.param == TMediaPlayer::AheadRendering::Off
                                        ? "Live"
                                        : "RenderedAhead";
                         });

// What a player gives over a run of pulls of uneven sizes (the output's buffer
// size is no part of the sound), with the position after each.
struct Played {
    std::vector<std::int16_t> samples;
    std::vector<qint64> positions;

    static constexpr int Sizes[] = {1024, 441, 4096, 64, 1, 3000};
    static constexpr int Round = [] {
        int sum = 0;
        for (int size : Sizes)
            sum += size;
        return sum;
    }();

    void Pull(TMediaPlayer &player, int frames)
    {
        for (int i = 0; frames > 0; ++i) {
            const int now = std::min(frames, Sizes[i % std::size(Sizes)]);
            const std::vector<std::int16_t> got = player.PullSamples(now);
            samples.insert(samples.end(), got.begin(), got.end());
            positions.push_back(player.Position());
            frames -= now;
        }
    }
};

// The first place where two outputs differ, or -1.
template <typename T> qsizetype firstDifference(const std::vector<T> &a, const std::vector<T> &b)
{
    const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return inA == a.end() && inB == b.end() ? -1 : inA - a.begin();
}

TEST_F(MusicPlayerTest, RenderedAheadIsTheLiveSynthesizersOwnSamples)
{
    const QString path = write(busyPiece());
    const int whole = 8 * 44100; // the piece, its tail and some silence after
    // Where the hand-over comes (at the end of a round of pulls, so that both runs
    // note the position at the same places): a note sounds through it.
    const int before = 7 * Played::Round;
    auto open = [&](TMediaPlayer &music, TMediaPlayer::AheadRendering ahead) {
        music.SetTestSettings({ahead, true, false});
        music.FileName = path;
        music.Open();
    };

    TMediaPlayer live;
    open(live, TMediaPlayer::AheadRendering::Off);
    live.Play();
    Played reference;
    reference.Pull(live, whole);
    ASSERT_TRUE(live.Ended());
    ASSERT_GT(*std::max_element(reference.samples.begin(), reference.samples.end()), 1000);
    EXPECT_FALSE(live.PlaysRenderedAhead());

    // Live first, stopped, handed over while stopped, and played on from the stream.
    TMediaPlayer handed;
    open(handed, TMediaPlayer::AheadRendering::Held);
    handed.Play();
    Played both;
    both.Pull(handed, before);
    EXPECT_FALSE(handed.PlaysRenderedAhead());
    handed.Stop();
    handed.ReleaseRenderingAhead();
    handed.WaitRenderedAhead();
    ASSERT_TRUE(handed.PlaysRenderedAhead());
    const std::vector<std::int16_t> paused = handed.PullSamples(4410);
    EXPECT_TRUE(std::all_of(paused.begin(), paused.end(), [](auto s) { return s == 0; }));
    handed.Play();
    both.Pull(handed, whole - before);
    EXPECT_EQ(firstDifference(both.samples, reference.samples), -1);
    EXPECT_EQ(firstDifference(both.positions, reference.positions), -1);
    EXPECT_TRUE(handed.Ended());

    // Rendered whole before the first play: the stream from its first sample.
    TMediaPlayer ahead;
    open(ahead, TMediaPlayer::AheadRendering::On);
    ahead.WaitRenderedAhead();
    ASSERT_TRUE(ahead.PlaysRenderedAhead());
    ahead.Play();
    Played rendered;
    rendered.Pull(ahead, whole);
    EXPECT_EQ(firstDifference(rendered.samples, reference.samples), -1);
    EXPECT_EQ(firstDifference(rendered.positions, reference.positions), -1);
}

// The samples a player gives from the start of the piece, rendered ahead and
// kept in the cache folder.
std::vector<std::int16_t> playedWithCache(const QString &path, int frames, bool *fromCache)
{
    TMediaPlayer music;
    music.SetTestSettings({TMediaPlayer::AheadRendering::On, true, true});
    music.FileName = path;
    music.Open();
    music.WaitRenderedAhead();
    EXPECT_TRUE(music.PlaysRenderedAhead());
    *fromCache = music.PlaysFromCache();
    music.Play();
    return music.PullSamples(frames);
}

TEST_F(MusicPlayerTest, RenderedPieceIsKeptAndALaterRunPlaysItFromTheCache)
{
    const QString path = write(busyPiece());
    const int whole = 8 * 44100;
    TMediaPlayer live;
    live.SetTestSettings({TMediaPlayer::AheadRendering::Off, true, false});
    live.FileName = path;
    live.Open();
    live.Play();
    const std::vector<std::int16_t> reference = live.PullSamples(whole);

    bool fromCache = true;
    EXPECT_EQ(firstDifference(playedWithCache(path, whole, &fromCache), reference), -1);
    EXPECT_FALSE(fromCache) << "the first run renders";
    const QStringList kept = QDir(TMediaPlayer::CacheFolder()).entryList({"*.music"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString cached = TMediaPlayer::CacheFolder() + "/" + kept[0];
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    EXPECT_EQ(firstDifference(playedWithCache(path, whole, &fromCache), reference), -1);
    EXPECT_TRUE(fromCache) << "a later run plays what the first one kept";

    // A damaged file is passed over: the piece is rendered again, plays the same,
    // and the file is written anew.
    QByteArray flippedKey = good, badEnd = good, longer = good;
    flippedKey[12] = char(flippedKey[12] ^ 1);
    std::memset(badEnd.data() + 48, 0xFF, 8); // the end past the frames
    longer.append('x');
    const struct {
        const char *what;
        QByteArray bytes;
    } damaged[] = {{"empty", QByteArray()},
                   {"cut in the header", good.left(20)},
                   {"cut in the samples", good.left(good.size() / 2)},
                   {"one byte too many", longer},
                   {"another key", flippedKey},
                   {"an end past the frames", badEnd},
                   {"garbage", QByteArray(good.size(), 'k')}};
    for (const auto &[what, bytes] : damaged) {
        QFile out(cached);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        EXPECT_EQ(firstDifference(playedWithCache(path, whole, &fromCache), reference), -1) << what;
        EXPECT_FALSE(fromCache) << what;
        QFile again(cached);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_TRUE(again.readAll() == good) << what << ": written anew";
    }

    // Another piece has another name; the one kept before goes.
    const QString other = write(onePiece(960), "Other.mid");
    playedWithCache(other, 4410, &fromCache);
    const QStringList now = QDir(TMediaPlayer::CacheFolder()).entryList({"*.music"}, QDir::Files);
    ASSERT_EQ(now.size(), 1);
    EXPECT_NE(now[0], kept[0]);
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
