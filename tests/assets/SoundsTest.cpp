// The five sounds: complete RIFF WAVE files of the stored sizes, shaped as the
// game needs them (a throw swells, a spark dies fast, the hum loops unheard).
#include "assets/Catalogue.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{

struct SoundShape {
    const char *name;
    bool looped;
    int bits;
    int dataBytes;
};

const SoundShape kSounds[] = {
    {"Attack", false, 16, 25500}, {"Death", false, 8, 14557},  {"Pole", true, 16, 68324},
    {"Iskra", false, 16, 30976},  {"Block", false, 16, 22052},
};

quint32 u32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}
quint16 u16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

// The samples of a stored sound, as -1..1.
std::vector<double> samplesOf(const QByteArray &wave)
{
    const int bits = u16(wave, 34);
    const int bytes = int(u32(wave, 40));
    std::vector<double> out;
    for (int i = 44; i + bits / 8 <= 44 + bytes; i += bits / 8)
        out.push_back(bits == 8 ? (uchar(wave[i]) - 128) / 128.0 : qint16(u16(wave, i)) / 32768.0);
    return out;
}

double rms(const std::vector<double> &s, double fromSeconds, double toSeconds)
{
    const size_t from = size_t(fromSeconds * 22050),
                 to = std::min(s.size(), size_t(toSeconds * 22050));
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += s[i] * s[i];
    return std::sqrt(sum / double(to - from));
}

class SoundsTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { sounds_ = StoredSounds(); }
    static std::vector<double> samples(int index) { return samplesOf(sounds_[size_t(index)].wave); }
    static std::vector<StoredSound> sounds_;
};
std::vector<StoredSound> SoundsTest::sounds_;

TEST_F(SoundsTest, CatalogueHoldsFiveCompleteWaveFiles)
{
    ASSERT_EQ(sounds_.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const SoundShape &sound = kSounds[i];
        SCOPED_TRACE(sound.name);
        const StoredSound &item = sounds_[size_t(i)];
        EXPECT_EQ(item.name, QString::fromLatin1(sound.name));
        EXPECT_EQ(item.looped, sound.looped);
        const QByteArray &w = item.wave;
        const int pad = sound.dataBytes % 2;
        ASSERT_EQ(w.size(), 44 + sound.dataBytes + pad);
        EXPECT_EQ(w.left(4), QByteArray("RIFF"));
        EXPECT_EQ(u32(w, 4), quint32(w.size() - 8));
        EXPECT_EQ(w.mid(8, 8), QByteArray("WAVEfmt "));
        EXPECT_EQ(u32(w, 16), 16u);
        EXPECT_EQ(u16(w, 20), 1); // PCM
        EXPECT_EQ(u16(w, 22), 1); // mono
        EXPECT_EQ(u32(w, 24), 22050u);
        EXPECT_EQ(u32(w, 28), quint32(22050 * sound.bits / 8));
        EXPECT_EQ(u16(w, 32), sound.bits / 8);
        EXPECT_EQ(u16(w, 34), sound.bits);
        EXPECT_EQ(w.mid(36, 4), QByteArray("data"));
        EXPECT_EQ(u32(w, 40), quint32(sound.dataBytes));
        if (pad) {
            EXPECT_EQ(w.back(), '\0');
        }
    }
}

TEST_F(SoundsTest, EnvelopesFollowWhatEachSoundIsFor)
{
    // Attack: swells from silence to its loudest near 0.3 s, then falls away.
    const auto attack = samples(0);
    EXPECT_LT(rms(attack, 0, 0.02), 0.2 * rms(attack, 0.25, 0.32));
    EXPECT_GT(rms(attack, 0.25, 0.32), 1.5 * rms(attack, 0.05, 0.12));
    EXPECT_GT(rms(attack, 0.25, 0.32), 3 * rms(attack, 0.5, 0.578));
    // Death: loud from its first samples, holds, fades over the last 0.2 s.
    const auto death = samples(1);
    EXPECT_GT(rms(death, 0, 0.01), 0.3);
    EXPECT_NEAR(rms(death, 0.2, 0.3), rms(death, 0, 0.1), 0.15);
    EXPECT_LT(rms(death, 0.63, 0.66), 0.25 * rms(death, 0.3, 0.4));
    // Iskra: loudest at once, mostly gone within 0.2 s.
    const auto iskra = samples(3);
    EXPECT_LT(rms(iskra, 0.2, 0.3), 0.05 * rms(iskra, 0, 0.03));
    // Block and Pole: an even level from end to end (the hum's is low: it is the
    // background that every other sound stands out from).
    for (int index : {2, 4}) {
        const auto s = samples(index);
        const double length = double(s.size()) / 22050, whole = rms(s, 0, length);
        EXPECT_GT(whole, index == 2 ? 0.02 : 0.1);
        for (double t = 0.02; t + 0.1 < length - 0.02; t += 0.1)
            EXPECT_NEAR(rms(s, t, t + 0.1), whole, 0.1 * whole) << index << " at " << t;
    }
}

TEST_F(SoundsTest, NoEffectIsSquaredOff)
{
    // A sound saturated into a square wave spends much of its time at its peak;
    // these keep their peaks rare.
    for (int index : {0, 1, 3, 4}) {
        const auto s = samples(index);
        double peak = 0;
        for (double v : s)
            peak = std::max(peak, std::abs(v));
        const auto nearPeak =
            std::count_if(s.begin(), s.end(), [&](double v) { return std::abs(v) >= 0.9 * peak; });
        EXPECT_LT(double(nearPeak) / double(s.size()), 0.02) << kSounds[index].name;
    }
}

TEST_F(SoundsTest, HumLoopsWithoutAClick)
{
    // The step from the last sample back to the first is no bigger than the
    // steps inside the sound.
    const auto hum = samples(2);
    double largestStep = 0;
    for (size_t i = 1; i < hum.size(); ++i)
        largestStep = std::max(largestStep, std::abs(hum[i] - hum[i - 1]));
    EXPECT_LE(std::abs(hum.front() - hum.back()), largestStep);
    EXPECT_GT(largestStep, 0.0);
}

} // namespace
