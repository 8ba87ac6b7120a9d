#include "desktop/TMediaPlayer.h"

#include "desktop/AudioDevice.h"
#include "desktop/MediaFunctions.h"
#include "desktop/MediaLibraries.h"
#include "platform/DataFiles.h"
#include "platform/Exceptions.h"
#include "platform/MidiFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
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
        media::fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        media::fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        media::fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// The player left to the process's end, held here so that the leak checker counts
// it as still reachable. Volatile: the store is never read, and an optimised
// build would drop it otherwise.
const void *volatile leftToProcessEnd = nullptr;

constexpr int BlockFrames = 64; // the synthesizer's own block; the tick is noted per block
// The rendered stream in chunks of 2 MB of samples (about 12 s), one huge page
// each where the system gives them: fewer page faults as it fills, and less to
// tear down when the process ends.
constexpr int ChunkFrames = 1 << 19;
constexpr size_t ChunkBytes = size_t(ChunkFrames) * AudioDevice::BytesPerFrame;
constexpr int MostChunks = 512; // about 100 minutes: a longer piece plays live throughout
// After its end the piece still sounds for a while: the notes' release, the reverb.
constexpr qint64 TailFrames = 2 * AudioDevice::SampleRate;
// Twice the synthesizer's default loudness at the output (which gains the mix back
// by its headroom): the piece sits below the effects, over the hum.
constexpr double SynthGain = 0.4 / AudioDevice::MixHeadroom;

// One synthesizer with the piece, made with the game's settings.
struct Voice {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    fluid_player_t *player = nullptr;
    // Our own note of the position: the player's tick is stale between a seek and
    // the next render, so the player reports each new tick here as it plays.
    int tick = 0;
    // The rest of a block rendered for the end of the last call.
    std::int16_t carry[BlockFrames * AudioDevice::OutputChannels] = {};
    int carried = 0;

    Voice() = default;
    Voice(const Voice &) = delete;
    Voice &operator=(const Voice &) = delete;
    ~Voice()
    {
        media::delete_fluid_player(player);
        media::delete_fluid_synth(synth);
        media::delete_fluid_settings(settings);
    }

    // Renders one block of the synthesizer at a time: it starts the notes of a
    // call's blocks together, so the samples depend on how a piece is cut into
    // calls. Block by block they are the same however the output asks for them.
    void Render(std::int16_t *samples, int frames)
    {
        constexpr int Channels = AudioDevice::OutputChannels;
        while (frames > 0) {
            if (carried == 0) {
                if (frames >= BlockFrames) {
                    media::fluid_synth_write_s16(synth, BlockFrames, samples, 0, 2, samples, 1, 2);
                    samples += BlockFrames * Channels;
                    frames -= BlockFrames;
                    continue;
                }
                media::fluid_synth_write_s16(synth, BlockFrames, carry, 0, 2, carry, 1, 2);
                carried = BlockFrames;
            }
            const int now = std::min(frames, carried);
            std::memcpy(samples, carry + (BlockFrames - carried) * Channels,
                        size_t(now) * AudioDevice::BytesPerFrame);
            samples += now * Channels;
            frames -= now;
            carried -= now;
        }
    }
    bool Done() const { return media::fluid_player_get_status(player) == FLUID_PLAYER_DONE; }

    static int NoteTick(void *voice, int tick)
    {
        static_cast<Voice *>(voice)->tick = tick;
        return FLUID_OK;
    }
};

// The synthesizer, the soundfont and the piece; null with *problem set when one fails.
std::unique_ptr<Voice> makeVoice(const QByteArray &piece, const QString &soundFont,
                                 QString *problem)
{
    // One thread for the soundfont's samples too: otherwise the OpenMP runtime
    // starts a worker on every core for them, and each spins on after the load.
    if (media::omp_set_num_threads)
        media::omp_set_num_threads(1);
    auto voice = std::make_unique<Voice>();
    voice->settings = media::new_fluid_settings();
    if (voice->settings) {
        media::fluid_settings_setnum(voice->settings, "synth.sample-rate", AudioDevice::SampleRate);
        media::fluid_settings_setnum(voice->settings, "synth.gain", SynthGain);
        // The player's clock is the rendered samples: it keeps pace with the output,
        // and two synthesizers given the same piece give the same samples.
        media::fluid_settings_setstr(voice->settings, "player.timing-source", "sample");
        voice->synth = media::new_fluid_synth(voice->settings);
    }
    if (!voice->synth) {
        *problem = QStringLiteral("The MIDI synthesizer cannot be made.");
    } else if (media::fluid_synth_sfload(voice->synth, QFile::encodeName(soundFont).constData(),
                                         1) == FLUID_FAILED) {
        *problem = noSoundFont(soundFont);
    } else if (!(voice->player = media::new_fluid_player(voice->synth))) {
        *problem = QStringLiteral("The MIDI synthesizer cannot be made.");
    } else {
        media::fluid_player_set_tick_callback(voice->player, &Voice::NoteTick, voice.get());
        if (media::fluid_player_add_mem(voice->player, piece.constData(), size_t(piece.size())) !=
            FLUID_OK)
            *problem = QStringLiteral("Unknown error code");
    }
    if (!problem->isEmpty())
        return nullptr;
    return voice;
}

// The piece rendered ahead. Only the renderer writes; it publishes `frames` after
// writing them, so a reader may copy everything below what it reads there.
struct RenderedStream {
    struct Chunk { // left unset when made: only what is written is ever read
        std::int16_t *samples;
        int ticks[ChunkFrames / BlockFrames]; // the tick after each block

        // Null when the memory cannot be had.
        static std::unique_ptr<Chunk> Make()
        {
            auto chunk = std::make_unique_for_overwrite<Chunk>();
            void *memory = std::aligned_alloc(ChunkBytes, ChunkBytes);
            if (!memory)
                return nullptr;
            madvise(memory, ChunkBytes, MADV_HUGEPAGE);
            chunk->samples = static_cast<std::int16_t *>(memory);
            return chunk;
        }
        ~Chunk() { std::free(samples); }
    };
    std::array<std::unique_ptr<Chunk>, MostChunks> chunks;
    std::atomic<qint64> frames{0};
    qint64 endFrame = 0; // where the piece ended; its tail follows, up to `frames`

    void Copy(qint64 from, std::int16_t *out, int count) const
    {
        while (count > 0) {
            const Chunk &chunk = *chunks[size_t(from / ChunkFrames)];
            const int offset = int(from % ChunkFrames);
            const int now = std::min(count, ChunkFrames - offset);
            std::memcpy(out, chunk.samples + offset * AudioDevice::OutputChannels,
                        size_t(now) * AudioDevice::BytesPerFrame);
            out += now * AudioDevice::OutputChannels;
            from += now;
            count -= now;
        }
    }

    int TickAt(qint64 frame) const
    {
        if (frame <= 0)
            return 0;
        const qint64 block = (frame - 1) / BlockFrames;
        constexpr qint64 perChunk = ChunkFrames / BlockFrames;
        return chunks[size_t(block / perChunk)]->ticks[block % perChunk];
    }
};

// A rendered piece in the cache folder: a header (the tag, the key, the frames
// rendered, the frame where the piece ended), the tick after each block, then the
// samples; in this machine's byte order, which the key names.
constexpr char CacheTag[8] = {'K', 'R', 'U', 'G', 'M', 'U', 'S', '1'};
constexpr int CacheKeyBytes = 32;

// Everything the samples depend on: the piece, the soundfont as it is on disk,
// the synthesizer and its settings, how it is rendered.
QByteArray cacheKey(const QByteArray &piece, const QString &soundFont)
{
    const QFileInfo font(soundFont);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QStringLiteral("rate %1 gain %2 timing sample block %3 tail %4 fluidsynth %5 "
                                "byte order %6 font %7 %8 %9\n")
                     .arg(AudioDevice::SampleRate)
                     .arg(SynthGain, 0, 'g', 17)
                     .arg(BlockFrames)
                     .arg(TailFrames)
                     .arg(QString::fromLatin1(media::fluid_version_str()))
                     .arg(Q_BYTE_ORDER)
                     .arg(font.canonicalFilePath())
                     .arg(font.size())
                     .arg(font.lastModified().toMSecsSinceEpoch())
                     .toUtf8());
    hash.addData(piece);
    return hash.result();
}

QString cacheFileOf(const QByteArray &key)
{
    return TMediaPlayer::CacheFolder() + QLatin1Char('/') + QString::fromLatin1(key.toHex()) +
           QStringLiteral(".music");
}

template <typename T> bool readWhole(QFile &file, T *into, qint64 count)
{
    const qint64 bytes = count * qint64(sizeof(T));
    return file.read(reinterpret_cast<char *>(into), bytes) == bytes;
}

// Fills the stream from a cache file; false, with the stream left empty, for a
// file that is missing, of another key, or not whole.
bool readCache(const QString &path, const QByteArray &key, RenderedStream &stream)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char tag[sizeof CacheTag];
    char storedKey[CacheKeyBytes];
    qint64 frames = 0, endFrame = 0;
    if (!readWhole(file, tag, sizeof tag) || std::memcmp(tag, CacheTag, sizeof tag) != 0 ||
        !readWhole(file, storedKey, CacheKeyBytes) || QByteArray(storedKey, CacheKeyBytes) != key ||
        !readWhole(file, &frames, 1) || !readWhole(file, &endFrame, 1))
        return false;
    if (frames <= 0 || frames % BlockFrames != 0 || frames > qint64(MostChunks) * ChunkFrames ||
        endFrame <= 0 || endFrame > frames)
        return false;
    const qint64 blocks = frames / BlockFrames;
    if (file.size() !=
        file.pos() + blocks * qint64(sizeof(int)) + frames * AudioDevice::BytesPerFrame)
        return false;
    std::vector<int> ticks(static_cast<size_t>(blocks));
    bool whole = readWhole(file, ticks.data(), blocks);
    for (qint64 at = 0; whole && at < frames; at += ChunkFrames) {
        auto chunk = RenderedStream::Chunk::Make();
        const qint64 now = std::min<qint64>(ChunkFrames, frames - at);
        whole = chunk && readWhole(file, chunk->samples, now * AudioDevice::OutputChannels);
        if (!whole)
            break;
        std::copy_n(ticks.begin() + at / BlockFrames, now / BlockFrames, chunk->ticks);
        stream.chunks[size_t(at / ChunkFrames)] = std::move(chunk);
    }
    if (!whole) {
        for (auto &chunk : stream.chunks)
            chunk.reset();
        return false;
    }
    stream.endFrame = endFrame;
    stream.frames.store(frames, std::memory_order_release);
    return true;
}

// Writes the complete stream whole or not at all, and lets go of the pieces
// rendered before: the game plays one piece.
void writeCache(const QString &path, const QByteArray &key, const RenderedStream &stream)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const qint64 frames = stream.frames.load(std::memory_order_acquire);
    file.write(CacheTag, sizeof CacheTag);
    file.write(key);
    file.write(reinterpret_cast<const char *>(&frames), sizeof frames);
    file.write(reinterpret_cast<const char *>(&stream.endFrame), sizeof stream.endFrame);
    for (qint64 at = 0; at < frames; at += ChunkFrames) {
        const qint64 now = std::min<qint64>(ChunkFrames, frames - at);
        file.write(reinterpret_cast<const char *>(stream.chunks[size_t(at / ChunkFrames)]->ticks),
                   now / BlockFrames * qint64(sizeof(int)));
    }
    for (qint64 at = 0; at < frames; at += ChunkFrames) {
        const qint64 now = std::min<qint64>(ChunkFrames, frames - at);
        file.write(reinterpret_cast<const char *>(stream.chunks[size_t(at / ChunkFrames)]->samples),
                   now * AudioDevice::BytesPerFrame);
    }
    if (!file.commit())
        return;
    const QFileInfo written(path);
    for (const QFileInfo &other :
         written.dir().entryInfoList({QStringLiteral("*.music")}, QDir::Files))
        if (other.fileName() != written.fileName())
            QFile::remove(other.filePath());
}

// The rendering ahead gives way to everything else, but not so far that it waits
// long for a turn: the process ends only once this thread has run to its end, and
// at the lowest priority a busy machine left "ВЫХОД" waiting for it up to 0.7 s.
void lowerThisThreadsPriority()
{
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
}

} // namespace

struct TMediaPlayer::Engine {
    qint64 lengthTicks = 0;
    TestSettings test;
    // The audio thread renders through the hook while the game plays and stops.
    std::mutex lock;
    std::condition_variable changed; // the loading ended, or the rendering ahead was let go
    bool ready = false;              // the live synthesizer holds the soundfont and the piece
    QString failure;                 // why the loading failed; empty while loading or loaded
    std::unique_ptr<Voice> live;
    bool liveStarted = false; // its player has been started
    bool playing = false;     // asked to play; asked while loading, it starts once loaded
    bool ended = false;       // played to its end since the last Play
    qint64 frame = 0;         // the output's place in the stream
    qint64 liveEnd = 0;       // where the live synthesizer found the end
    bool handedOver = false;  // the stream is complete and the output plays it
    bool fromCache = false;   // and it came from the cache folder
    bool aheadHeld = false;   // tests: the rendering ahead waits
    RenderedStream stream;
    std::unique_ptr<Voice> ahead;
    std::atomic<bool> cancel{false};
    // The soundfont takes longer to load than the rest of the program's start, so
    // it loads beside the start and the music begins as soon as it is in. The same
    // thread then renders the piece ahead.
    std::thread loader;

    ~Engine()
    {
        Cancel();
        if (loader.joinable())
            loader.join();
    }

    // The loading thread ends at its next block of rendering ahead.
    void Cancel()
    {
        {
            std::lock_guard guard(lock);
            cancel = true;
            aheadHeld = false;
        }
        changed.notify_all();
        MediaLibraries::Wake();
    }

    void WaitLoaded()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return ready || !failure.isEmpty(); });
    }

    void ReleaseAhead()
    {
        {
            std::lock_guard guard(lock);
            aheadHeld = false;
        }
        changed.notify_all();
    }

    // On the loading thread.
    void Load(const QByteArray &piece, const QString &soundFont)
    {
        // The synthesizer's library, once the window is up where the start holds it back.
        QString why;
        if (!MediaLibraries::WaitAllowed([this] { return cancel.load(); }, &why)) {
            {
                std::lock_guard guard(lock);
                failure = why.isEmpty() ? QStringLiteral("The music device is not open.") : why;
            }
            changed.notify_all();
            return;
        }
        quietenSynthesizerLog();
        QByteArray key;
        if (test.ahead != AheadRendering::Off && test.cache) {
            key = cacheKey(piece, soundFont);
            if (readCache(cacheFileOf(key), key, stream)) {
                {
                    std::lock_guard guard(lock);
                    ready = true;
                    handedOver = true;
                    fromCache = true;
                }
                changed.notify_all();
                return;
            }
        }
        QString problem;
        std::unique_ptr<Voice> voice = makeVoice(piece, soundFont, &problem);
        {
            std::lock_guard guard(lock);
            if (!voice) {
                failure = problem;
            } else {
                live = std::move(voice);
                ready = true;
                if (playing)
                    startLive();
            }
        }
        changed.notify_all();
        if (ready && test.ahead != AheadRendering::Off && RenderAhead(piece, soundFont) &&
            !key.isEmpty())
            writeCache(cacheFileOf(key), key, stream);
    }

    // The same piece on a synthesizer of its own, as fast as the machine gives it
    // time, into the stream. Once the stream is complete the output plays it and
    // the live synthesizer goes; until then a starved renderer costs nothing audible.
    // True once the stream is complete.
    bool RenderAhead(const QByteArray &piece, const QString &soundFont)
    {
        lowerThisThreadsPriority();
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [this] { return !aheadHeld || cancel; });
        }
        QString problem;
        ahead = makeVoice(piece, soundFont, &problem);
        if (!ahead)
            return false;
        media::fluid_player_play(ahead->player);
        qint64 end = -1;
        for (qint64 at = 0;; at += BlockFrames) {
            if (cancel)
                return false;
            const size_t index = size_t(at / ChunkFrames);
            if (index >= stream.chunks.size()) {
                ahead.reset();
                return false; // too long to hold
            }
            if (!stream.chunks[index] && !(stream.chunks[index] = RenderedStream::Chunk::Make())) {
                ahead.reset();
                return false; // no memory for it: the live synthesizer plays on
            }
            RenderedStream::Chunk &chunk = *stream.chunks[index];
            const int offset = int(at % ChunkFrames);
            ahead->Render(chunk.samples + offset * AudioDevice::OutputChannels, BlockFrames);
            chunk.ticks[offset / BlockFrames] = ahead->tick;
            stream.frames.store(at + BlockFrames, std::memory_order_release);
            if (end < 0 && ahead->Done())
                end = at + BlockFrames;
            if (end >= 0 && at + BlockFrames >= end + TailFrames)
                break;
        }
        ahead.reset();
        std::unique_ptr<Voice> retired;
        {
            std::lock_guard guard(lock);
            stream.endFrame = end;
            handedOver = true;
            retired = std::move(live);
        }
        // Freed here rather than on the audio thread.
        retired.reset();
        return true;
    }

    // The rest runs under the lock.
    void startLive()
    {
        media::fluid_player_play(live->player);
        liveStarted = true;
    }

    int tickNow() const
    {
        if (handedOver)
            return stream.TickAt(frame);
        return live ? live->tick : 0;
    }

    // Play's rewind when the piece is at its end.
    void rewind()
    {
        frame = 0;
        if (handedOver)
            return;
        media::fluid_player_seek(live->player, 0);
        live->tick = 0;
        startLive();
    }

    void play(bool atEnd)
    {
        playing = true;
        ended = false;
        if (!ready)
            return; // starts once loaded
        if (atEnd)
            rewind();
        else if (!handedOver && !liveStarted)
            startLive();
    }

    // The next frames of the output from the live synthesizer; how many it gave
    // (0: silence from here). A stopped piece is not rendered, so it stays where it
    // stopped, with every note that sounded there, and plays on from there.
    int fromLive(std::int16_t *out, int count)
    {
        if (!ready)
            return 0;
        if (playing) {
            live->Render(out, count);
            frame += count;
            if (live->Done()) {
                playing = false;
                ended = true;
                liveEnd = frame;
            }
            return count;
        }
        if (ended && frame < liveEnd + TailFrames) {
            const int now = int(std::min<qint64>(count, liveEnd + TailFrames - frame));
            live->Render(out, now);
            frame += now;
            return now;
        }
        return 0;
    }

    // The same from the rendered stream.
    int fromStream(std::int16_t *out, int count)
    {
        if (!playing && !ended)
            return 0;
        qint64 now = std::min<qint64>(count, stream.frames.load(std::memory_order_acquire) - frame);
        if (playing)
            now = std::min(now, stream.endFrame - frame); // the end is noted where it is
        if (now <= 0) {
            if (playing) {
                playing = false;
                ended = true;
            }
            return 0;
        }
        stream.Copy(frame, out, int(now));
        frame += now;
        if (playing && frame >= stream.endFrame) {
            playing = false;
            ended = true;
        }
        return int(now);
    }

    void render(std::int16_t *out, int count)
    {
        std::lock_guard guard(lock);
        int done = 0;
        while (done < count) {
            std::int16_t *at = out + done * AudioDevice::OutputChannels;
            const int made = handedOver ? fromStream(at, count - done) : fromLive(at, count - done);
            if (made == 0)
                break;
            done += made;
        }
        std::memset(out + done * AudioDevice::OutputChannels, 0,
                    size_t(count - done) * AudioDevice::BytesPerFrame);
    }

    // The mixer's music hook: fills the whole buffer, at the player's music volume.
    static void Hook(void *data, Uint8 *stream, int bytes)
    {
        auto *engine = static_cast<Engine *>(data);
        auto *samples = reinterpret_cast<std::int16_t *>(stream);
        const int frames = bytes / AudioDevice::BytesPerFrame;
        if (engine->test.onlyPullSamples) {
            std::memset(stream, 0, size_t(bytes));
            return;
        }
        engine->render(samples, frames);
        AudioDevice::ApplyMusicVolume(samples, frames);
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

bool TMediaPlayer::IsSoundFontFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF"))
        return false;
    const QByteArray form = head.mid(8, 4);
    return form == "sfbk" || form == "DLS ";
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
    const QString soundFont = SoundFontPath();
    if (!IsSoundFontFile(soundFont))
        failOpen(noSoundFont(soundFont));
    auto engine = std::make_unique<Engine>();
    engine->lengthTicks = piece->LengthTicks;
    engine->test = test_;
    engine->aheadHeld = test_.ahead == AheadRendering::Held;
    engine->loader = std::thread(&Engine::Load, engine.get(), bytes, soundFont);
    engine_ = std::move(engine);
}

void TMediaPlayer::WaitLoaded()
{
    if (engine_)
        engine_->WaitLoaded();
}

void TMediaPlayer::ReleaseRenderingAhead()
{
    if (engine_)
        engine_->ReleaseAhead();
}

void TMediaPlayer::WaitRenderedAhead()
{
    if (engine_ && engine_->loader.joinable())
        engine_->loader.join();
}

QString TMediaPlayer::CacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/krugoboy/music");
}

bool TMediaPlayer::PlaysFromCache() const
{
    if (!engine_)
        return false;
    std::lock_guard guard(engine_->lock);
    return engine_->fromCache;
}

bool TMediaPlayer::PlaysRenderedAhead() const
{
    if (!engine_)
        return false;
    std::lock_guard guard(engine_->lock);
    return engine_->handedOver;
}

void TMediaPlayer::Play()
{
    requireOpen();
    {
        std::lock_guard guard(engine_->lock);
        if (engine_->playing)
            return; // plays on from where it is
    }
    if (holdsAudio_) {
        startPlaying();
        return;
    }
    // The output opens once the sound libraries are in: at once, unless the start
    // holds them back until its window is painted.
    if (connectPending_)
        return;
    connectPending_ = true;
    MediaLibraries::WhenLoaded(this, [this] {
        if (!connectPending_ || !engine_)
            return; // stopped or closed meanwhile
        connectPending_ = false;
        startPlaying();
    });
}

void TMediaPlayer::startPlaying()
{
    if (!connectOutput())
        return; // no audio output: silence, and the game goes on
    const bool atEnd = Ended() || Position() >= Length();
    std::lock_guard guard(engine_->lock);
    engine_->play(atEnd);
}

void TMediaPlayer::Stop()
{
    requireOpen();
    connectPending_ = false;
    // Under the lock no rendering is under way, so the music has stopped once it is released.
    std::lock_guard guard(engine_->lock);
    engine_->playing = false;
}

void TMediaPlayer::Close()
{
    connectPending_ = false;
    if (!engine_)
        return;
    disconnectOutput();
    engine_.reset();
}

void TMediaPlayer::CloseAtProgramEnd()
{
    if (!engine_)
        return;
    disconnectOutput();
    // Not waited for: a soundfont still loading for the rendering ahead would hold
    // up the exit. The thread stops at its next block; the process's end takes
    // the rest, the engine staying whole until then.
    engine_->Cancel();
    leftToProcessEnd = engine_.release();
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    if (!engine_ || loadFailure().has_value())
        return TMPModes::mpNotReady;
    std::lock_guard guard(engine_->lock);
    return engine_->playing ? TMPModes::mpPlaying : TMPModes::mpStopped;
}

qint64 TMediaPlayer::Position() const
{
    if (!engine_)
        return 0;
    std::lock_guard guard(engine_->lock);
    if (engine_->ended)
        return engine_->lengthTicks;
    // The last render may step a little past the final End of Track.
    return std::clamp<qint64>(engine_->tickNow(), 0, engine_->lengthTicks);
}

qint64 TMediaPlayer::Length() const
{
    return engine_ ? engine_->lengthTicks : 0;
}

bool TMediaPlayer::Ended() const
{
    if (!engine_)
        return false;
    std::lock_guard guard(engine_->lock);
    return engine_->ended;
}

std::vector<std::int16_t> TMediaPlayer::PullSamples(int frames)
{
    WaitLoaded();
    requireOpen();
    std::vector<std::int16_t> samples(size_t(std::max(frames, 0)) * AudioDevice::OutputChannels);
    constexpr int MostAtOnce = 4096;
    for (int at = 0; at < frames; at += MostAtOnce)
        engine_->render(samples.data() + at * AudioDevice::OutputChannels,
                        std::min(frames - at, MostAtOnce));
    return samples;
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

bool TMediaPlayer::connectOutput()
{
    if (!holdsAudio_) {
        if (AudioDevice::Acquire() != AudioDevice::OpenResult::Opened)
            return false;
        holdsAudio_ = true;
    }
    if (media::Mix_GetMusicHookData() != engine_.get())
        media::Mix_HookMusic(&Engine::Hook, engine_.get());
    return true;
}

void TMediaPlayer::disconnectOutput()
{
    if (!holdsAudio_)
        return;
    // Mix_HookMusic takes the audio lock, so no render is running once it returns.
    if (media::Mix_GetMusicHookData() == engine_.get())
        media::Mix_HookMusic(nullptr, nullptr);
    AudioDevice::Release();
    holdsAudio_ = false;
}
