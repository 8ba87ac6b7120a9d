#include "Sounds.h"

#include "Output.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// Data chunk sizes the game's sounds are stored with.
constexpr int kAttackBytes = 25500, kDeathBytes = 14557, kPoleBytes = 68324;
constexpr int kIskraBytes = 30976, kBlockBytes = 22052;
constexpr double kHumPeak = 0.05;

// A resonant band-pass filter whose centre may move from sample to sample.
class BandPass
{
  public:
    double Step(double in, double centreHz, double q)
    {
        const double w = kTwoPi * centreHz / kSampleRate;
        const double alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        const double b0 = alpha / a0, b2 = -alpha / a0;
        const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
        const double out = b0 * in + b2 * x2_ - a1 * y1_ - a2 * y2_;
        x2_ = x1_;
        x1_ = in;
        y2_ = y1_;
        y1_ = out;
        return out;
    }

  private:
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A one-pole low-pass, for rumble.
class LowPass
{
  public:
    explicit LowPass(double cutoffHz) : k_(1 - std::exp(-kTwoPi * cutoffHz / kSampleRate)) {}
    double Step(double in) { return state_ += k_ * (in - state_); }

  private:
    double k_;
    double state_ = 0;
};

// Scales so that the loudest sample reaches `peak`.
void normalise(std::vector<double> &samples, double peak)
{
    double loudest = 0;
    for (double s : samples)
        loudest = std::max(loudest, std::abs(s));
    if (loudest > 0)
        for (double &s : samples)
            s *= peak / loudest;
}

int sampleCount(int dataBytes, int bits)
{
    return dataBytes / (bits / 8);
}

double seconds(int n)
{
    return double(n) / kSampleRate;
}

} // namespace

QByteArray RiffWave(const std::vector<double> &samples, int bits, int dataBytes)
{
    const int bytesPerSample = bits / 8;
    const int pad = dataBytes % 2; // chunks are word-aligned
    QByteArray out;
    out.append("RIFF");
    AppendLe32(out, uint32_t(4 + (8 + 16) + (8 + dataBytes + pad)));
    out.append("WAVE");
    out.append("fmt ");
    AppendLe32(out, 16);
    AppendLe16(out, 1); // PCM
    AppendLe16(out, 1); // mono
    AppendLe32(out, kSampleRate);
    AppendLe32(out, uint32_t(kSampleRate * bytesPerSample));
    AppendLe16(out, uint16_t(bytesPerSample));
    AppendLe16(out, uint16_t(bits));
    out.append("data");
    AppendLe32(out, uint32_t(dataBytes));
    for (int i = 0; i < dataBytes / bytesPerSample; ++i) {
        const double s = i < int(samples.size()) ? std::clamp(samples[size_t(i)], -1.0, 1.0) : 0.0;
        if (bits == 8)
            out.append(char(uint8_t(std::lround(128 + s * 127))));
        else
            AppendLe16(out, uint16_t(int16_t(std::lround(s * 32767))));
    }
    out.append(QByteArray(dataBytes % bytesPerSample + pad, '\0'));
    return out;
}

QByteArray AttackSound()
{
    // The disk leaves the hand: a rush of air that rises in pitch, over the
    // whirr of the spinning disk.
    const int n = sampleCount(kAttackBytes, 16);
    const double length = seconds(n), peakAt = 0.3;
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    Random random(0xA77AC4u);
    BandPass air, air2;
    double whirr = 0;
    for (int i = 0; i < n; ++i) {
        const double t = seconds(i);
        const double envelope = t < peakAt ? std::pow(std::sin(t / peakAt * kTwoPi / 4), 2)
                                           : std::pow((length - t) / (length - peakAt), 1.6);
        const double sweep = t < peakAt ? 500 + 1500 * t / peakAt : 2000 - 900 * (t - peakAt);
        const double noise = random.Range(-1, 1);
        whirr += kTwoPi * (180 + 160 * t) / kSampleRate;
        const double spin = std::sin(whirr) * (0.6 + 0.4 * std::sin(kTwoPi * 28 * t));
        s[size_t(i)] = envelope * (air.Step(noise, sweep, 3.0) * 2.2 +
                                   air2.Step(noise, sweep * 2.1, 6.0) * 1.2 + 0.25 * spin);
    }
    normalise(s, 0.85);
    return RiffWave(s, 16, kAttackBytes);
}

QByteArray DeathSound()
{
    // A fighter is smashed: a dying electric buzz that drops in pitch, the crunch
    // of its armour and a rattle of falling pieces, all dulled so it does not hiss.
    const int n = sampleCount(kDeathBytes, 8);
    const double length = seconds(n), fade = 0.2;
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    Random random(0xDEADu);
    LowPass crunch(500), dull(2600), dull2(2600);
    BandPass metal;
    double buzz = 0, rattle = 0;
    for (int i = 0; i < n; ++i) {
        const double t = seconds(i);
        const double envelope = t < length - fade ? 1.0 : (length - t) / fade;
        buzz += (220 * std::exp(-t * 2.2) + 50) / kSampleRate;
        const double saw = 2 * (buzz - std::floor(buzz)) - 1;
        // Pieces landing: short bursts that come ever less often.
        if (random.Unit() < 0.004 + 0.01 * std::exp(-t * 4))
            rattle = 1.0;
        rattle *= 0.995;
        const double noise = random.Range(-1, 1);
        const double mix = 0.9 * saw + 3.2 * crunch.Step(noise) * (0.6 + rattle) +
                           2.0 * metal.Step(noise, 1500 - 900 * t, 7.0) * (0.5 + rattle);
        // Saturated softly: the crunch keeps its edge without turning into a square wave.
        s[size_t(i)] = envelope * dull2.Step(dull.Step(std::tanh(mix * 0.7)));
    }
    normalise(s, 0.9);
    return RiffWave(s, 8, kDeathBytes);
}

QByteArray PoleSound()
{
    // The hum of the force field. Every partial makes a whole number of cycles
    // over the sound's length, so the last sample runs straight into the first
    // and the loop has no seam.
    const int n = sampleCount(kPoleBytes, 16);
    struct Partial {
        int cycles; // over the whole sound; 93 cycles are about 60 Hz
        double amplitude;
        double phase;
    };
    const Partial partials[] = {{93, 1.0, 0.0},   {186, 0.55, 1.1},  {279, 0.38, 2.3},
                                {372, 0.18, 0.7}, {465, 0.22, 2.9},  {651, 0.12, 1.7},
                                {837, 0.07, 0.4}, {1302, 0.035, 2.2}};
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double v = 0;
        for (const Partial &p : partials)
            v += p.amplitude * std::sin(kTwoPi * p.cycles * i / n + p.phase);
        s[size_t(i)] = std::tanh(v * 0.9); // a little saturation: the buzz of a transformer
    }
    // A background: about -30 dBFS, some 7 dB under the music and far under every effect.
    normalise(s, kHumPeak);
    return RiffWave(s, 16, kPoleBytes);
}

QByteArray IskraSound()
{
    // A spark: a bright crack and a metallic ping that die away quickly.
    const int n = sampleCount(kIskraBytes, 16);
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    Random random(0x15C8Au);
    BandPass fizz;
    double crackle = 0;
    for (int i = 0; i < n; ++i) {
        const double t = seconds(i);
        const double crack = std::exp(-t / 0.03);
        const double ring = std::exp(-t / 0.05);
        if (random.Unit() < 0.08 * crack + 0.002)
            crackle = random.Range(-1, 1);
        crackle *= 0.8;
        const double ping = 0.6 * std::sin(kTwoPi * 3150 * t) + 0.4 * std::sin(kTwoPi * 4720 * t) +
                            0.25 * std::sin(kTwoPi * 6890 * t);
        s[size_t(i)] = crack * (fizz.Step(random.Range(-1, 1), 5200, 1.2) * 1.6 + crackle) +
                       ring * 0.45 * ping;
    }
    normalise(s, 0.9);
    return RiffWave(s, 16, kIskraBytes);
}

QByteArray BlockSound()
{
    // The shield takes the hit: a steady high ring with a slight shimmer,
    // softened only at its very ends so that it does not click.
    const int n = sampleCount(kBlockBytes, 16);
    const double length = seconds(n);
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = seconds(i);
        const double edge = std::min({1.0, t / 0.004, (length - t) / 0.012});
        phase += kTwoPi * 2350 * (1 + 0.004 * std::sin(kTwoPi * 11 * t)) / kSampleRate;
        const double v = 0.55 * std::sin(phase) + 0.3 * std::sin(phase * 1.5 + 0.4) +
                         0.2 * std::sin(phase * 2.17 + 1.3) + 0.1 * std::sin(phase * 3.01);
        s[size_t(i)] = edge * v;
    }
    normalise(s, 0.55);
    return RiffWave(s, 16, kBlockBytes);
}
