#include "desktop/TMediaPlayer.h"

#include "desktop/AudioDevice.h"
#include "platform/DataFiles.h"
#include "platform/Exceptions.h"
#include "platform/MidiFile.h"

#include <QFile>
#include <QFileInfo>
#include <SDL_mixer.h>
#include <algorithm>
#include <fluidsynth.h>
#include <mutex>
#include <vector>

namespace
{

constexpr qint64 MostMusicFileBytes = 16 * 1024 * 1024; // far beyond any piece of music

[[noreturn]] void failOpen(const QString &message)
{
    throw EMCIDeviceError(message);
}

QByteArray readMusicFile(const QString &fileName)
{
    const QString path = DataFiles::Find(fileName);
    if (path.isEmpty())
        failOpen(QStringLiteral("The specified file was not found: %1")
                     .arg(DataFiles::WhereLookedFor(fileName)));
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        failOpen(QStringLiteral("The specified file cannot be read."));
    if (file.size() > MostMusicFileBytes)
        failOpen(QStringLiteral("The file is not a valid MIDI file (it is far too large)."));
    return file.readAll();
}

// FluidSynth's chatter below the error level is of no use to a player.
void quietenSynthesizerLog()
{
    static const bool done = [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

} // namespace

struct TMediaPlayer::Engine {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    fluid_player_t *player = nullptr;
    qint64 lengthTicks = 0;
    // Our own note of the position: the player's tick is stale between a seek and
    // the next render, so the player reports each new tick here as it plays.
    int tick = 0;
    // The audio thread renders through the hook while the game plays and stops.
    std::mutex lock;

    ~Engine()
    {
        delete_fluid_player(player);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }

    void render(void *samples, int frames)
    {
        std::lock_guard guard(lock);
        fluid_synth_write_s16(synth, frames, samples, 0, 2, samples, 1, 2);
    }

    // Called from inside render, so under the lock.
    static int NoteTick(void *engine, int tick)
    {
        static_cast<Engine *>(engine)->tick = tick;
        return FLUID_OK;
    }

    // The mixer's music hook: fills the whole buffer with the synthesizer's output.
    static void Hook(void *engine, Uint8 *stream, int bytes)
    {
        static_cast<Engine *>(engine)->render(stream, bytes / AudioDevice::BytesPerFrame);
    }
};

TMediaPlayer::TMediaPlayer(QWidget *parent) : QWidget(parent)
{
    setVisible(false);
}

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

QString TMediaPlayer::SoundFontPath()
{
    const QString chosen = qEnvironmentVariable("KRUGOBOY_SOUNDFONT");
    return chosen.isEmpty() ? QString::fromLatin1(DefaultSoundFont) : chosen;
}

void TMediaPlayer::Loaded()
{
    if (AutoOpen)
        Open();
}

void TMediaPlayer::Open()
{
    Close();
    const QByteArray bytes = readMusicFile(FileName);
    QString problem;
    const std::optional<MidiFileInfo> piece = ReadMidiFile(bytes, &problem);
    if (!piece)
        failOpen(QStringLiteral("The file is not a valid MIDI file (%1).").arg(problem));

    quietenSynthesizerLog();
    auto engine = std::make_unique<Engine>();
    engine->settings = new_fluid_settings();
    if (engine->settings) {
        fluid_settings_setnum(engine->settings, "synth.sample-rate", AudioDevice::SampleRate);
        // Twice the synthesizer's default loudness: the piece then sits below the
        // effects without being lost under the hum.
        fluid_settings_setnum(engine->settings, "synth.gain", 0.4);
        // The player's clock is the rendered samples, so it keeps pace with the output.
        fluid_settings_setstr(engine->settings, "player.timing-source", "sample");
        engine->synth = new_fluid_synth(engine->settings);
    }
    if (!engine->synth)
        failOpen(QStringLiteral("The MIDI synthesizer cannot be made."));

    const QString soundFont = SoundFontPath();
    const QByteArray soundFontPath = QFile::encodeName(soundFont);
    if (!fluid_is_soundfont(soundFontPath.constData()) ||
        fluid_synth_sfload(engine->synth, soundFontPath.constData(), 1) == FLUID_FAILED)
        failOpen(QStringLiteral("No usable soundfont was found at %1 (install timgm6mb-soundfont, "
                                "or set KRUGOBOY_SOUNDFONT to a General MIDI .sf2 file).")
                     .arg(soundFont));

    engine->player = new_fluid_player(engine->synth);
    if (!engine->player)
        failOpen(QStringLiteral("The MIDI synthesizer cannot be made."));
    fluid_player_set_tick_callback(engine->player, &Engine::NoteTick, engine.get());
    if (fluid_player_add_mem(engine->player, bytes.constData(), size_t(bytes.size())) != FLUID_OK)
        failOpen(QStringLiteral("Unknown error code"));
    engine->lengthTicks = piece->LengthTicks;

    engine_ = std::move(engine);
    playing_ = false;
    ended_ = false;
}

void TMediaPlayer::Play()
{
    requireOpen();
    noteEnd();
    if (playing_)
        return; // plays on from where it is
    if (!connectOutput())
        return; // no audio output: silence, and the game goes on
    const bool atEnd = ended_ || Position() >= Length();
    std::lock_guard guard(engine_->lock);
    if (atEnd) {
        fluid_player_seek(engine_->player, 0);
        engine_->tick = 0;
    }
    fluid_player_play(engine_->player);
    playing_ = true;
    ended_ = false;
}

void TMediaPlayer::Stop()
{
    requireOpen();
    noteEnd();
    if (!playing_)
        return;
    // Under the lock no rendering is under way, so the music has stopped once it is released.
    std::lock_guard guard(engine_->lock);
    fluid_player_stop(engine_->player);
    fluid_synth_all_sounds_off(engine_->synth, -1);
    playing_ = false;
}

void TMediaPlayer::Close()
{
    if (!engine_)
        return;
    disconnectOutput();
    engine_.reset();
    playing_ = false;
    ended_ = false;
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    if (!engine_)
        return TMPModes::mpNotReady;
    noteEnd();
    return playing_ ? TMPModes::mpPlaying : TMPModes::mpStopped;
}

qint64 TMediaPlayer::Position() const
{
    if (!engine_)
        return 0;
    noteEnd();
    if (ended_)
        return engine_->lengthTicks;
    std::lock_guard guard(engine_->lock);
    // The last render may step a little past the final End of Track.
    return std::clamp<qint64>(engine_->tick, 0, engine_->lengthTicks);
}

qint64 TMediaPlayer::Length() const
{
    return engine_ ? engine_->lengthTicks : 0;
}

bool TMediaPlayer::Ended() const
{
    noteEnd();
    return ended_;
}

void TMediaPlayer::PullSamples(int frames)
{
    requireOpen();
    constexpr int BlockFrames = 4096;
    std::vector<qint16> block(BlockFrames * AudioDevice::OutputChannels);
    while (frames > 0) {
        const int now = std::min(frames, BlockFrames);
        engine_->render(block.data(), now);
        frames -= now;
    }
}

void TMediaPlayer::requireOpen() const
{
    if (!engine_)
        failOpen(QStringLiteral("The music device is not open."));
}

void TMediaPlayer::noteEnd() const
{
    if (!engine_ || !playing_)
        return;
    if (fluid_player_get_status(engine_->player) == FLUID_PLAYER_DONE) {
        playing_ = false;
        ended_ = true;
    }
}

bool TMediaPlayer::connectOutput()
{
    if (!holdsAudio_) {
        if (AudioDevice::Acquire() != AudioDevice::OpenResult::Opened)
            return false;
        holdsAudio_ = true;
    }
    if (Mix_GetMusicHookData() != engine_.get())
        Mix_HookMusic(&Engine::Hook, engine_.get());
    return true;
}

void TMediaPlayer::disconnectOutput()
{
    if (!holdsAudio_)
        return;
    // Mix_HookMusic takes the audio lock, so no render is running once it returns.
    if (Mix_GetMusicHookData() == engine_.get())
        Mix_HookMusic(nullptr, nullptr);
    AudioDevice::Release();
    holdsAudio_ = false;
}
