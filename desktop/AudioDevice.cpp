#include "desktop/AudioDevice.h"

#include "desktop/MediaFunctions.h"
#include "desktop/MediaLibraries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace AudioDevice
{
namespace
{

constexpr int BufferFrames = 1024; // about 23 ms at 44.1 kHz
constexpr int FirstChannels = 16;  // the mixer starts with this many
constexpr int MostChannels = 256;  // beyond this a play reuses a copy instead

// The limiter: a sample that would pass the ceiling lowers the gain at once, just
// enough; the gain then recovers towards 1 over about a tenth of a second.
constexpr double Ceiling = 0.98 * 32767;
const double Recovery = 1 - std::exp(-1.0 / (0.1 * SampleRate));
double limiterGain = 1;

void SDLCALL postMix(void *, Uint8 *stream, int bytes)
{
    LimitOutput(reinterpret_cast<std::int16_t *>(stream), bytes / BytesPerFrame);
}

int holders = 0;
int effectsVolume = 100;
// Read on the audio thread by the music hook.
std::atomic<int> musicVolume{100};

// The master volume the effects play at: the headroom's share, scaled by the volume.
int masterVolume()
{
    return (MIX_MAX_VOLUME / MixHeadroom) * effectsVolume / 100;
}
bool programEnding = false;
int allocatedChannels = 0;
std::vector<int> freeChannels; // kept in ascending order: the lowest is taken first

QString sdlError()
{
    return QString::fromUtf8(media::SDL_GetError());
}

void closeEverything()
{
    media::Mix_HaltChannel(-1);
    // Takes the audio lock: once it returns, no callback runs any of our code.
    media::Mix_HookMusic(nullptr, nullptr);
    media::Mix_SetPostMix(nullptr, nullptr);
    if (programEnding) {
        allocatedChannels = 0;
        freeChannels.clear();
        return;
    }
    media::Mix_CloseAudio();
    media::SDL_QuitSubSystem(SDL_INIT_AUDIO);
    allocatedChannels = 0;
    freeChannels.clear();
}

void addChannels(int from, int to)
{
    for (int channel = from; channel < to; ++channel)
        freeChannels.push_back(channel);
}

} // namespace

OpenResult Acquire(QString *reason)
{
    if (holders > 0) {
        ++holders;
        return OpenResult::Opened;
    }
    if (programEnding) {
        if (reason)
            *reason = QStringLiteral("the program is ending");
        return OpenResult::NoDevice;
    }
    QString why;
    if (!MediaLibraries::Require(&why)) {
        if (reason)
            *reason = why;
        return OpenResult::NoDevice;
    }
    // SDL would otherwise catch SIGINT and SIGTERM for an event queue the game never reads.
    media::SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (media::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (reason)
            *reason = sdlError();
        return OpenResult::NoDevice;
    }
    // No format changes allowed: SDL converts to whatever the hardware wants, and the
    // music hook can rely on 44.1 kHz signed 16-bit stereo.
    if (media::Mix_OpenAudioDevice(SampleRate, AUDIO_S16SYS, OutputChannels, BufferFrames, nullptr,
                                   0) != 0) {
        if (reason)
            *reason = sdlError();
        media::SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return OpenResult::NoDevice;
    }
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    const bool specOk = media::Mix_QuerySpec(&frequency, &format, &channels) != 0 &&
                        frequency == SampleRate && format == AUDIO_S16SYS &&
                        channels == OutputChannels;
    if (!specOk || media::Mix_AllocateChannels(FirstChannels) != FirstChannels) {
        if (reason)
            *reason =
                specOk ? sdlError() : QStringLiteral("the mixer runs in an unexpected format");
        closeEverything();
        return OpenResult::NoMixer;
    }
    media::Mix_MasterVolume(masterVolume());
    ResetLimiter();
    media::Mix_SetPostMix(&postMix, nullptr);
    allocatedChannels = FirstChannels;
    freeChannels.clear();
    addChannels(0, FirstChannels);
    holders = 1;
    return OpenResult::Opened;
}

void Release()
{
    if (holders == 0)
        return;
    if (--holders == 0)
        closeEverything();
}

void LimitOutput(std::int16_t *samples, int frames)
{
    // Once the gain has come back as near to 1 as its recovery step can bring it,
    // it stays put, and a sample that does not reach the ceiling comes out exactly
    // MixHeadroom times itself (the gain is off 1 by far less than half a step over
    // the whole range): most buffers are then only a multiplication each sample.
    auto settled = [] { return limiterGain + (1 - limiterGain) * Recovery == limiterGain; };
    bool steady = settled();
    for (int frame = 0; frame < frames; ++frame) {
        std::int16_t *pair = samples + frame * OutputChannels;
        int loudestSample = 0;
        for (int c = 0; c < OutputChannels; ++c)
            loudestSample = std::max(loudestSample, std::abs(int(pair[c])));
        const double loudest = double(loudestSample * MixHeadroom);
        if (steady && loudest * limiterGain <= Ceiling) {
            for (int c = 0; c < OutputChannels; ++c)
                pair[c] = std::int16_t(pair[c] * MixHeadroom);
            continue;
        }
        if (loudest * limiterGain > Ceiling)
            limiterGain = Ceiling / loudest;
        for (int c = 0; c < OutputChannels; ++c)
            pair[c] = std::int16_t(std::lround(double(pair[c]) * MixHeadroom * limiterGain));
        limiterGain += (1 - limiterGain) * Recovery;
        steady = settled();
    }
}

void SetEffectsVolume(int percent)
{
    effectsVolume = std::clamp(percent, 0, 100);
    if (holders > 0)
        media::Mix_MasterVolume(masterVolume());
}

int EffectsVolume()
{
    return effectsVolume;
}

void SetMusicVolume(int percent)
{
    musicVolume = std::clamp(percent, 0, 100);
}

int MusicVolume()
{
    return musicVolume;
}

void ApplyMusicVolume(std::int16_t *samples, int frames)
{
    const int percent = musicVolume;
    if (percent == 100)
        return;
    for (int i = 0; i < frames * OutputChannels; ++i)
        samples[i] = std::int16_t(samples[i] * percent / 100);
}

void ResetLimiter()
{
    limiterGain = 1;
}

bool IsOpen()
{
    return holders > 0;
}

void LeaveOpenAtProgramEnd()
{
    programEnding = true;
}

int TakeChannel()
{
    if (holders == 0)
        return -1;
    if (freeChannels.empty()) {
        if (allocatedChannels >= MostChannels)
            return -1;
        const int wanted = std::min(allocatedChannels * 2, MostChannels);
        if (media::Mix_AllocateChannels(wanted) != wanted) {
            media::Mix_AllocateChannels(allocatedChannels);
            return -1;
        }
        addChannels(allocatedChannels, wanted);
        allocatedChannels = wanted;
    }
    const int channel = freeChannels.front();
    freeChannels.erase(freeChannels.begin());
    return channel;
}

void ReturnChannel(int channel)
{
    if (holders == 0 || channel < 0 || channel >= allocatedChannels)
        return;
    if (std::find(freeChannels.begin(), freeChannels.end(), channel) != freeChannels.end())
        return;
    media::Mix_HaltChannel(channel);
    freeChannels.insert(std::lower_bound(freeChannels.begin(), freeChannels.end(), channel),
                        channel);
}

int ChannelsInUse()
{
    return allocatedChannels - int(freeChannels.size());
}

} // namespace AudioDevice
