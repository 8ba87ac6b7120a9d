// The balance of what the game plays, measured from the output itself: SDL's disk
// audio driver writes the mixed output to a file, which these tests read back.
#include "SoundTestEnvironment.h"
#include "desktop/AudioDevice.h"
#include "desktop/TDXSound.h"
#include "desktop/TMediaPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using soundtest::ScopedEnv;

constexpr int kRate = 44100; // the output: signed 16-bit stereo at 44.1 kHz

double decibels(double level)
{
    return 20 * std::log10(std::max(level, 1e-9));
}

// A captured output: both channels' samples, interleaved, as -1..1.
struct Capture {
    std::vector<double> samples;
    int clipped = 0; // samples at full scale

    // Root mean square over frames [from, to).
    double Rms(size_t from, size_t to) const
    {
        from *= 2;
        to = std::min(samples.size(), to * 2);
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += samples[i] * samples[i];
        return to > from ? std::sqrt(sum / double(to - from)) : 0;
    }
    size_t Frames() const { return samples.size() / 2; }
    // The loudest 100 ms of the capture.
    double LoudestRms() const
    {
        const size_t window = kRate / 10, step = kRate / 100;
        double loudest = 0;
        for (size_t at = 0; at + window <= Frames(); at += step)
            loudest = std::max(loudest, Rms(at, at + window));
        return loudest;
    }
    double Peak() const
    {
        double peak = 0;
        for (double s : samples)
            peak = std::max(peak, std::abs(s));
        return peak;
    }
};

// The game's five sounds as the build made them (the device is tested with the
// real ones, read from the build's files as the music is).
struct GameSound {
    QString name;
    bool looped = false;
    QByteArray wave;
};

std::vector<GameSound> GameSounds()
{
    std::vector<GameSound> sounds;
    for (const char *name : {"Attack", "Death", "Pole", "Iskra", "Block"}) {
        QFile file(QStringLiteral(KRUG_BINARY_DIR "/generated/%1.wav").arg(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        sounds.push_back({QLatin1String(name), qstrcmp(name, "Pole") == 0, file.readAll()});
    }
    return sounds;
}

class SoundBalanceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const GameSound &stored : GameSounds()) {
            TWaveCollectionItem &item = list.Items.Add();
            item.Name = stored.name;
            item.Looped = stored.looped;
            item.Wave = stored.wave;
        }
        list.DXSound = &device;
        music.FileName = QStringLiteral(KRUG_BINARY_DIR "/generated/Angel.mid");
    }

    // Opens the output on the disk driver, runs `play`, then keeps the output going
    // until `done` says so (at most 10 s), closes it and reads the file back.
    Capture capture(const std::function<void()> &play, const std::function<bool(qint64)> &done,
                    bool realTime = false)
    {
        const QString file = dir.filePath(QStringLiteral("out%1.raw").arg(++captures));
        ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        ScopedEnv path("SDL_DISKAUDIOFILE", QFile::encodeName(file).constData());
        // Without a delay the driver writes as fast as the mixer renders.
        ScopedEnv delay("SDL_DISKAUDIODELAY", realTime ? "23" : "0");
        device.Initialize();
        play();
        const qint64 before = written();
        QElapsedTimer clock;
        clock.start();
        while (!done(written() - before) && clock.elapsed() < 10000)
            QThread::msleep(1);
        music.Close();
        device.Finalize();
        QFile raw(file);
        EXPECT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        Capture out;
        const auto *s = reinterpret_cast<const qint16 *>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i) {
            out.samples.push_back(s[i] / 32768.0);
            out.clipped += s[i] == 32767 || s[i] == -32768;
        }
        // The silence written before the first play and after the last sound ends
        // plays no part in the levels.
        auto loud = [](double v) { return std::abs(v) > 1e-4; };
        const auto first = std::find_if(out.samples.begin(), out.samples.end(), loud);
        const auto last = std::find_if(out.samples.rbegin(), out.samples.rend(), loud).base();
        out.samples = first < last
                          ? std::vector<double>(first - (first - out.samples.begin()) % 2, last)
                          : std::vector<double>{};
        return out;
    }

    qint64 written() const
    {
        return QFileInfo(dir.filePath(QStringLiteral("out%1.raw").arg(captures))).size();
    }
    // One sound alone, to its end.
    Capture alone(const char *name)
    {
        TWaveCollectionItem &item = list.Items.Find(name);
        return capture([&] { item.Play(false); },
                       [&](qint64) { return item.PlayingCopyCount() == 0; });
    }
    // The looped hum, or the music, alone for `seconds` of output from its first
    // sound. The driver writes faster than real time, so the capture runs on by
    // however long this thread slept; cutting it to the span makes every level
    // one of the same stretch of the piece, on a busy machine too.
    Capture steady(const std::function<void()> &start, double seconds)
    {
        const size_t frames = size_t(seconds * kRate);
        const qint64 bytes = qint64(frames + kRate / 2) * 4;
        Capture c = capture(start, [&](qint64 since) { return since >= bytes; });
        if (c.Frames() > frames)
            c.samples.resize(frames * 2);
        return c;
    }

    QTemporaryDir dir;
    int captures = 0;
    TDXSound device;
    TDXWaveList list;
    TMediaPlayer music;
};

// Under the disk driver the output runs as fast as the mixer renders, so a sound
// alone is captured in far less than its own length.
TEST_F(SoundBalanceTest, TheHumIsABackgroundUnderTheMusicAndEveryEffect)
{
    const Capture hum = steady([&] { list.Items.Find("POLE").Play(true); }, 2.0);
    const Capture tune = steady(
        [&] {
            music.Open();
            music.WaitLoaded();
            music.Play();
        },
        8.0);
    const double humLevel = decibels(hum.Rms(kRate / 4, hum.Frames()));
    const double musicLevel = decibels(tune.Rms(0, tune.Frames()));
    std::printf("hum %.1f dBFS RMS, music (first 8 s) %.1f dBFS RMS\n", humLevel, musicLevel);
    EXPECT_GT(humLevel, -40) << "the hum is still heard";
    EXPECT_LE(humLevel, musicLevel - 3) << "the music is heard over the hum";
    for (const char *name : {"ATTACK", "Death", "ISKRA", "BLOCK"}) {
        const Capture effect = alone(name);
        const double level = decibels(effect.LoudestRms());
        std::printf("%-6s loudest 100 ms %.1f dBFS RMS, %+.1f dB over the hum\n", name, level,
                    level - humLevel);
        EXPECT_GE(level - humLevel, 6) << name;
        EXPECT_EQ(effect.clipped, 0) << name;
    }
}

// The peak of a stored sound's samples, as a share of full scale.
double storedPeak(const QByteArray &wave)
{
    const int bits = wave[34];
    double peak = 0;
    for (qsizetype i = 44; i + bits / 8 <= wave.size(); i += bits / 8) {
        const double v = bits == 8 ? (uchar(wave[i]) - 128) / 128.0
                                   : qint16(uchar(wave[i]) | uchar(wave[i + 1]) << 8) / 32768.0;
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

TEST_F(SoundBalanceTest, NoMixOfTheEffectsAndTheMusicClips)
{
    // The mixer sums at 1 / MixHeadroom of full scale: one of each sound and the
    // music at its loudest fit into that without clipping, whatever their timing.
    const Capture piece = capture(
        [&] {
            music.Open();
            music.WaitLoaded();
            music.Play();
        },
        [&](qint64) { return music.Ended(); });
    double peaks = piece.Peak();
    for (const GameSound &sound : GameSounds())
        peaks += storedPeak(sound.wave);
    std::printf("the music's peak and the five sounds' peaks add up to %.2f of full scale\n",
                peaks);
    EXPECT_LT(peaks, AudioDevice::MixHeadroom);

    // Every effect at once on the hum and the music, in real time so that they
    // all start within a buffer or two: the limiter keeps the output off full scale.
    const Capture all = capture(
        [&] {
            music.Open();
            music.WaitLoaded();
            music.Play();
            list.Items.Find("POLE").Play(true);
            for (const char *name : {"ATTACK", "Death", "ISKRA", "BLOCK"})
                list.Items.Find(name).Play(false);
        },
        [&](qint64 since) { return since >= qint64(kRate) * 4; }, true);
    ASSERT_GT(all.Frames(), size_t(kRate / 2));
    std::printf("everything at once: peak %.2f dBFS, %d of %zu samples clipped\n",
                decibels(all.Peak()), all.clipped, all.samples.size());
    EXPECT_EQ(all.clipped, 0);
}

TEST(OutputLimiter, GainsTheMixBackAndHoldsItUnderFullScale)
{
    AudioDevice::ResetLimiter();
    const int frames = AudioDevice::SampleRate / 2;
    std::vector<std::int16_t> quiet(size_t(frames) * 2, 1000), loud(size_t(frames) * 2, 30000);
    AudioDevice::LimitOutput(quiet.data(), frames);
    EXPECT_EQ(quiet.front(), 1000 * AudioDevice::MixHeadroom) << "a quiet mix comes back whole";
    EXPECT_EQ(quiet.back(), 1000 * AudioDevice::MixHeadroom);

    AudioDevice::LimitOutput(loud.data(), frames);
    const auto [low, high] = std::minmax_element(loud.begin(), loud.end());
    EXPECT_LT(*high, 32767) << "never at full scale";
    EXPECT_GT(*low, 31000) << "and held just under it";

    // Once the loud part is over, the gain recovers within half a second.
    std::fill(quiet.begin(), quiet.end(), std::int16_t(1000));
    AudioDevice::LimitOutput(quiet.data(), frames);
    EXPECT_NEAR(quiet.back(), 1000 * AudioDevice::MixHeadroom, 40);
    EXPECT_LT(quiet.front(), 1000 * AudioDevice::MixHeadroom / 2) << "not at once";
}

// The output stage as its rule reads, sample by sample, for any buffer: the
// limiter's gain drops at once to just keep the loudest sample of a frame under
// the ceiling, and recovers towards 1 by a tenth of a second's step each frame.
struct LimiterRule {
    double gain = 1;
    void Limit(std::int16_t *samples, int frames)
    {
        const double ceiling = 0.98 * 32767;
        const double recovery = 1 - std::exp(-1.0 / (0.1 * AudioDevice::SampleRate));
        for (int frame = 0; frame < frames; ++frame) {
            std::int16_t *pair = samples + frame * 2;
            double loudest = 0;
            for (int c = 0; c < 2; ++c)
                loudest = std::max(loudest, std::abs(double(pair[c]) * AudioDevice::MixHeadroom));
            if (loudest * gain > ceiling)
                gain = ceiling / loudest;
            for (int c = 0; c < 2; ++c)
                pair[c] =
                    std::int16_t(std::lround(double(pair[c]) * AudioDevice::MixHeadroom * gain));
            gain += (1 - gain) * recovery;
        }
    }
};

// However the output stage gets through a buffer, each sample comes out as the
// rule gives it: quiet stretches, bursts that the limiter catches, the way back,
// samples just under and just over the ceiling, in buffers of the mixer's size.
TEST(OutputLimiter, EverySampleIsTheRulesOwn)
{
    AudioDevice::ResetLimiter();
    LimiterRule rule;
    std::uint32_t seed = 12345;
    auto noise = [&seed](int level) {
        seed = seed * 1664525u + 1013904223u;
        return std::int16_t(int(seed >> 16) % (2 * level + 1) - level);
    };
    constexpr int kBuffer = 1024;
    std::vector<std::int16_t> ours(kBuffer * 2), expected(kBuffer * 2);
    // Levels per buffer, in samples before the headroom's gain (the ceiling is
    // 8027.9 of them), each stretch long enough for the gain to settle again.
    std::vector<int> levels = {0, 1000, 8027, 8028, 30000};
    levels.insert(levels.end(), 150, 500);
    levels.insert(levels.end(), {8027, 8028, 8020, 32767, 100});
    levels.insert(levels.end(), 150, 2000);
    levels.push_back(8027);
    for (size_t buffer = 0; buffer < levels.size(); ++buffer) {
        for (std::int16_t &sample : expected)
            sample = noise(levels[buffer]);
        expected[7] = levels[buffer] == 32767 ? -32768 : expected[7];
        ours = expected;
        rule.Limit(expected.data(), kBuffer);
        AudioDevice::LimitOutput(ours.data(), kBuffer);
        ASSERT_EQ(ours, expected) << "buffer " << buffer << " at level " << levels[buffer];
    }
}

} // namespace

// The players' volumes: the effects through the mixer, the music in its hook,
// each heard at its own level in the output, and a change heard at once.
TEST_F(SoundBalanceTest, VolumesScaleWhatIsHeard)
{
    auto hum = [&] { list.Items.Find("POLE").Play(true); };
    auto tune = [&] {
        music.Open();
        music.WaitLoaded();
        music.Play();
    };
    auto levelOf = [&](const std::function<void()> &start, int effects, int musicVolume) {
        AudioDevice::SetEffectsVolume(effects);
        AudioDevice::SetMusicVolume(musicVolume);
        const Capture c = steady(start, 3.0);
        return c.samples.empty() ? -200.0 : decibels(c.Rms(kRate / 4, c.Frames()));
    };
    const double humFull = levelOf(hum, 100, 100);
    const double humHalf = levelOf(hum, 50, 100);
    const double humOff = levelOf(hum, 0, 100);
    const double humUnderMutedMusic = levelOf(hum, 100, 0);
    const double tuneFull = levelOf(tune, 100, 100);
    const double tuneLow = levelOf(tune, 100, 30);
    const double tuneUnderMutedEffects = levelOf(tune, 0, 100);
    std::printf(
        "hum %.1f / %.1f / %.1f dBFS at 100 / 50 / 0 %%, music %.1f / %.1f at 100 / 30 %%\n",
        humFull, humHalf, humOff, tuneFull, tuneLow);
    EXPECT_NEAR(humHalf - humFull, -6.0, 1.0);
    EXPECT_LT(humOff, -90);
    EXPECT_NEAR(humUnderMutedMusic, humFull, 0.5) << "the music's volume leaves the effects";
    EXPECT_NEAR(tuneLow - tuneFull, 20 * std::log10(0.3), 1.0);
    EXPECT_NEAR(tuneUnderMutedEffects, tuneFull, 0.5) << "the effects' volume leaves the music";

    // A change while the hum plays is heard from then on. The output runs in real
    // time here and the capture goes on a fixed time after the change, so a late
    // look at the output (a busy machine) only moves the change, never skips it.
    AudioDevice::SetEffectsVolume(100);
    const qint64 half = qint64(1.5 * kRate) * 4;
    qint64 loweredAt = -1;
    const Capture change = capture(
        hum,
        [&](qint64 since) {
            if (loweredAt < 0 && since >= half) {
                AudioDevice::SetEffectsVolume(25);
                loweredAt = since;
            }
            return loweredAt >= 0 && since >= loweredAt + half;
        },
        true);
    ASSERT_GE(loweredAt, 0);
    const size_t changeFrame = size_t(loweredAt / 4), margin = size_t(kRate) * 3 / 8;
    const double before = decibels(change.Rms(margin, changeFrame - margin));
    const double after = decibels(change.Rms(changeFrame + margin, changeFrame + 3 * margin));
    EXPECT_NEAR(after - before, -12.0, 1.5);
    AudioDevice::SetEffectsVolume(100);
    AudioDevice::SetMusicVolume(100);
}
