#include "desktop/TMediaPlayer.h"

#include "desktop/AudioDevice.h"
#include "platform/DataFiles.h"
#include "platform/Exceptions.h"
#include "platform/MidiFile.h"

#include <QFile>
#include <QFileInfo>
#include <SDL_mixer.h>
#include <algorithm>
#include <cstring>
#include <fluidsynth.h>
#include <mutex>
#include <omp.h>
#include <thread>
#include <vector>

namespace
{

constexpr qint64 MostMusicFileBytes = 16 * 1024 * 1024; // far beyond any piece of music

[[noreturn]] void failOpen(const QString &message)
{
    throw EMCIDeviceError(message);
}

QString noSoundFont(const QString &soundFont)
{
    return QStringLiteral("No usable soundfont was found at %1 (install timgm6mb-soundfont, "
                          "or set KRUGOBOY_SOUNDFONT to a General MIDI .sf2 file).")
        .arg(soundFont);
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

namespace
{
// The synthesizer left to the process's end, held here so that the leak checker
// counts it as still reachable.
const void *leftToProcessEnd = nullptr;
} // namespace

struct TMediaPlayer::Engine {
    // Made by the loading thread and handed over under the lock with `ready`.
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    fluid_player_t *player = nullptr;
    qint64 lengthTicks = 0;
    // Our own note of the position: the player's tick is stale between a seek and
    // the next render, so the player reports each new tick here as it plays.
    int tick = 0;
    // The audio thread renders through the hook while the game plays and stops.
    std::mutex lock;
    bool ready = false;      // the synthesizer holds the soundfont and the piece
    QString failure;         // why the loading failed; empty while loading or loaded
    bool playWanted = false; // asked to play while loading: starts once loaded
    // The soundfont takes longer to load than the rest of the program's start, so
    // it loads beside the start and the music begins as soon as it is in.
    std::thread loader;

    ~Engine()
    {
        WaitLoaded();
        delete_fluid_player(player);
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }

    void WaitLoaded()
    {
        if (loader.joinable())
            loader.join();
    }

    // On the loading thread: the synthesizer, the soundfont, the piece.
    void Load(const QByteArray &piece, const QString &soundFont)
    {
        // One thread for the soundfont's samples too: otherwise the OpenMP runtime
        // starts a worker on every core for them, and each spins on after the load.
        omp_set_num_threads(1);
        QString problem;
        fluid_settings_t *newSettings = new_fluid_settings();
        fluid_synth_t *newSynth = nullptr;
        fluid_player_t *newPlayer = nullptr;
        if (newSettings) {
            fluid_settings_setnum(newSettings, "synth.sample-rate", AudioDevice::SampleRate);
            // Twice the synthesizer's default loudness at the output (which gains the
            // mix back by its headroom): the piece sits below the effects, over the hum.
            fluid_settings_setnum(newSettings, "synth.gain", 0.4 / AudioDevice::MixHeadroom);
            // The player's clock is the rendered samples, so it keeps pace with the output.
            fluid_settings_setstr(newSettings, "player.timing-source", "sample");
            newSynth = new_fluid_synth(newSettings);
        }
        if (!newSynth) {
            problem = QStringLiteral("The MIDI synthesizer cannot be made.");
        } else if (fluid_synth_sfload(newSynth, QFile::encodeName(soundFont).constData(), 1) ==
                   FLUID_FAILED) {
            problem = noSoundFont(soundFont);
        } else if (!(newPlayer = new_fluid_player(newSynth))) {
            problem = QStringLiteral("The MIDI synthesizer cannot be made.");
        } else {
            fluid_player_set_tick_callback(newPlayer, &Engine::NoteTick, this);
            if (fluid_player_add_mem(newPlayer, piece.constData(), size_t(piece.size())) !=
                FLUID_OK)
                problem = QStringLiteral("Unknown error code");
        }
        std::lock_guard guard(lock);
        if (!problem.isEmpty()) {
            delete_fluid_player(newPlayer);
            delete_fluid_synth(newSynth);
            delete_fluid_settings(newSettings);
            failure = problem;
            return;
        }
        settings = newSettings;
        synth = newSynth;
        player = newPlayer;
        ready = true;
        if (playWanted)
            fluid_player_play(player);
    }

    void render(void *samples, int frames)
    {
        std::lock_guard guard(lock);
        if (!ready) {
            std::memset(samples, 0, size_t(frames) * AudioDevice::BytesPerFrame);
            return;
        }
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
        const int frames = bytes / AudioDevice::BytesPerFrame;
        static_cast<Engine *>(engine)->render(stream, frames);
        AudioDevice::ApplyMusicVolume(reinterpret_cast<std::int16_t *>(stream), frames);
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

    // What can be checked at once is: the loading itself runs beside the start.
    quietenSynthesizerLog();
    const QString soundFont = SoundFontPath();
    if (!fluid_is_soundfont(QFile::encodeName(soundFont).constData()))
        failOpen(noSoundFont(soundFont));
    auto engine = std::make_unique<Engine>();
    engine->lengthTicks = piece->LengthTicks;
    engine->loader = std::thread(&Engine::Load, engine.get(), bytes, soundFont);

    engine_ = std::move(engine);
    playing_ = false;
    ended_ = false;
}

void TMediaPlayer::WaitLoaded()
{
    if (engine_)
        engine_->WaitLoaded();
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
    playing_ = true;
    ended_ = false;
    if (!engine_->ready) {
        engine_->playWanted = true;
        return;
    }
    if (atEnd) {
        fluid_player_seek(engine_->player, 0);
        engine_->tick = 0;
    }
    fluid_player_play(engine_->player);
}

void TMediaPlayer::Stop()
{
    requireOpen();
    noteEnd();
    if (!playing_)
        return;
    // Under the lock no rendering is under way, so the music has stopped once it is released.
    std::lock_guard guard(engine_->lock);
    playing_ = false;
    engine_->playWanted = false;
    if (!engine_->ready)
        return;
    fluid_player_stop(engine_->player);
    fluid_synth_all_sounds_off(engine_->synth, -1);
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

void TMediaPlayer::CloseAtProgramEnd()
{
    if (!engine_)
        return;
    disconnectOutput();
    engine_->WaitLoaded();
    leftToProcessEnd = engine_.release();
    playing_ = false;
    ended_ = false;
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    if (!engine_ || loadFailure().has_value())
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
    WaitLoaded();
    requireOpen();
    constexpr int BlockFrames = 4096;
    std::vector<qint16> block(BlockFrames * AudioDevice::OutputChannels);
    while (frames > 0) {
        const int now = std::min(frames, BlockFrames);
        engine_->render(block.data(), now);
        frames -= now;
    }
}

std::optional<QString> TMediaPlayer::loadFailure() const
{
    if (!engine_)
        return std::nullopt;
    std::lock_guard guard(engine_->lock);
    if (engine_->failure.isEmpty())
        return std::nullopt;
    return engine_->failure;
}

void TMediaPlayer::requireOpen() const
{
    if (!engine_)
        failOpen(QStringLiteral("The music device is not open."));
    // A soundfont that looked right but did not load shows here, at the next use.
    if (const std::optional<QString> failure = loadFailure())
        failOpen(*failure);
}

void TMediaPlayer::noteEnd() const
{
    if (!engine_ || !playing_)
        return;
    std::lock_guard guard(engine_->lock);
    if (engine_->ready && fluid_player_get_status(engine_->player) == FLUID_PLAYER_DONE) {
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
