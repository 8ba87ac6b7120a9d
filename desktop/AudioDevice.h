#pragma once
// The one SDL audio output that the sound effects and the music share. The mixer
// plays the effects on its channels; the music renders into the mixer's music hook.
// The device opens on the first hold and closes when the last holder lets go.
#include <QString>
#include <cstdint>

namespace AudioDevice
{

// The output format. The music synthesizer renders at this rate straight into the
// mixer's buffers, so the device is opened with exactly this format.
constexpr int SampleRate = 44100;
constexpr int OutputChannels = 2;
constexpr int BytesPerFrame = OutputChannels * 2; // signed 16-bit samples

// The mixer sums everything at a quarter of full scale (the sound channels through
// the mixer's master volume, the music through its synthesizer's gain), so that
// four full-scale sources add up without clipping. The output stage then brings the
// sum back to full scale through a limiter that never lets a sample reach it.
constexpr int MixHeadroom = 4;

enum class OpenResult {
    Opened,
    NoDevice, // no audio driver started, or the output could not be opened
    NoMixer,  // the output opened, but the mixer could not be set up on it
};

// Takes a hold on the device, opening it first when nobody holds it. On failure no
// hold is taken, the device is left closed and *reason (if given) gets SDL's text.
OpenResult Acquire(QString *reason = nullptr);
void Release();
bool IsOpen();

// Called once the program is ending: from now on the last Release silences the
// output (every channel halted, the music hook off) and leaves closing it to the
// end of the process, and Acquire opens nothing. Closing waits
// for the audio thread to sleep through two more buffers (about 70 ms), which
// the player would otherwise wait for after "ВЫХОД".
void LeaveOpenAtProgramEnd();

// The output stage on one buffer of the mix (what the mixer's post-mix hook
// runs): gains by MixHeadroom and limits. The limiter's gain carries over from one
// buffer to the next and starts at 1 whenever the output opens.
void LimitOutput(std::int16_t *samples, int frames);
void ResetLimiter();

// The players' volumes, 0..100 percent each (values outside are held to the
// range), applied at once to whatever plays. The effects go through the mixer's
// master volume; the music is scaled in the music hook, after whatever rendered it.
void SetEffectsVolume(int percent);
int EffectsVolume();
void SetMusicVolume(int percent);
int MusicVolume();
// Scales one buffer of music by the music volume (the music hook's last step).
void ApplyMusicVolume(std::int16_t *samples, int frames);

// Mixer channels for the sound copies. A channel is the caller's until it returns
// it; more are allocated as needed. -1 when no more can be had.
int TakeChannel();
void ReturnChannel(int channel);
int ChannelsInUse();

} // namespace AudioDevice
