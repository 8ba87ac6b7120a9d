#include "desktop/TDXSound.h"

#include "desktop/AudioDevice.h"
#include "desktop/MediaFunctions.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <limits>

namespace
{

// Every wave list in existence; a device initialises the ones bound to it. Never
// freed, so that a list destroyed during program exit still finds it.
std::vector<TDXWaveList *> &waveLists()
{
    static auto *lists = new std::vector<TDXWaveList *>;
    return *lists;
}

// Longest a waiting play blocks beyond the sound's own length, should the output stall.
constexpr Uint64 WaitSlackMs = 1000;
constexpr Uint32 WaitPollMs = 10;

Uint64 lengthMs(const Mix_Chunk &chunk)
{
    return Uint64(chunk.alen) / AudioDevice::BytesPerFrame * 1000 / AudioDevice::SampleRate;
}

// Each sound's samples as the mixer plays them, decoded and converted once per
// program run: the output always opens in the one format, so every match start's
// set-up reuses them. Kept to the end of the process.
struct ConvertedWave {
    QByteArray wave; // shares its bytes with the sound's own
    Mix_Chunk *chunk;
};
std::vector<ConvertedWave> &convertedWaves()
{
    static auto *converted = new std::vector<ConvertedWave>;
    return *converted;
}
int conversions = 0;

// Null, with SDL's error, when the bytes are no wave the mixer can read.
Mix_Chunk *convertedOnce(const QByteArray &wave)
{
    for (const ConvertedWave &known : convertedWaves())
        if ((known.wave.constData() == wave.constData() && known.wave.size() == wave.size()) ||
            known.wave == wave)
            return known.chunk;
    SDL_RWops *source = media::SDL_RWFromConstMem(wave.constData(), int(wave.size()));
    Mix_Chunk *chunk = source ? media::Mix_LoadWAV_RW(source, 1) : nullptr;
    if (chunk) {
        convertedWaves().push_back({wave, chunk});
        ++conversions;
    }
    return chunk;
}

} // namespace

// ---- TWaveCollectionItem ----

TWaveCollectionItem::~TWaveCollectionItem()
{
    Release();
}

void TWaveCollectionItem::Prepare(TDXSound &device)
{
    Release();
    if (Wave.isEmpty())
        throw EDXSoundError(
            QStringLiteral("Wave '%1' cannot be loaded: it holds no data").arg(Name));
    if (Wave.size() > std::numeric_limits<int>::max())
        throw EDXSoundError(
            QStringLiteral("Wave '%1' cannot be loaded: it is too large").arg(Name));
    // Every copy shares the one converted buffer.
    Mix_Chunk *chunk = convertedOnce(Wave);
    if (!chunk)
        throw EDXSoundError(QStringLiteral("Wave '%1' cannot be loaded: %2")
                                .arg(Name, QString::fromUtf8(media::SDL_GetError())));
    chunk_ = chunk;
    device_ = &device;
}

void TWaveCollectionItem::Release()
{
    for (int channel : copies_)
        AudioDevice::ReturnChannel(channel);
    copies_.clear();
    lastCopy_ = -1;
    chunk_ = nullptr; // the converted samples stay for the next set-up
    device_ = nullptr;
}

int TWaveCollectionItem::ChooseCopy()
{
    for (int i = 0; i < CopyCount(); ++i)
        if (!media::Mix_Playing(copies_[i]))
            return i;
    const bool mayAddCopy = MaxPlayingCount <= 0 || CopyCount() < MaxPlayingCount;
    if (mayAddCopy) {
        const int channel = AudioDevice::TakeChannel();
        if (channel >= 0) {
            copies_.push_back(channel);
            return CopyCount() - 1;
        }
    }
    // At the limit, or the mixer has no channel left: the oldest sound is cut off
    // and its copy moves to the end of the list.
    if (copies_.empty())
        return -1;
    std::rotate(copies_.begin(), copies_.begin() + 1, copies_.end());
    return CopyCount() - 1;
}

void TWaveCollectionItem::Play(bool Wait)
{
    if (!chunk_)
        return; // the device is closed: silence, by design
    int copy = 0;
    if (Looped) {
        // A looped sound has one buffer and never overlaps itself.
        if (copies_.empty()) {
            const int channel = AudioDevice::TakeChannel();
            if (channel < 0)
                return;
            copies_.push_back(channel);
        }
    } else {
        copy = ChooseCopy();
        if (copy < 0)
            return;
    }
    const int channel = copies_[copy];
    lastCopy_ = copy;
    media::Mix_HaltChannel(channel);
    media::Mix_Volume(channel, MIX_MAX_VOLUME);
    media::Mix_SetPanning(channel, 255, 255); // both sides at full: centred, no pan effect
    if (media::Mix_PlayChannel(channel, chunk_, Looped ? -1 : 0) < 0)
        return;
    if (Wait && !Looped) {
        const Uint64 deadline = media::SDL_GetTicks64() + lengthMs(*chunk_) + WaitSlackMs;
        while (media::Mix_Playing(channel) && media::SDL_GetTicks64() < deadline)
            media::SDL_Delay(WaitPollMs);
    }
}

void TWaveCollectionItem::Stop()
{
    if (!chunk_)
        return;
    for (int channel : copies_)
        media::Mix_HaltChannel(channel);
}

int TWaveCollectionItem::PlayingCopyCount() const
{
    if (!chunk_)
        return 0;
    return int(std::count_if(copies_.begin(), copies_.end(),
                             [](int channel) { return media::Mix_Playing(channel) != 0; }));
}

// ---- TWaveCollection ----

TWaveCollectionItem &TWaveCollection::Add()
{
    items_.push_back(std::make_unique<TWaveCollectionItem>());
    return *items_.back();
}

int TWaveCollection::Count() const
{
    return int(items_.size());
}

TWaveCollectionItem &TWaveCollection::operator[](int index)
{
    if (index < 0 || index >= Count())
        throw EWaveCollectionError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *items_[index];
}

void TWaveCollection::Reindex()
{
    byLowerName_.clear();
    for (const auto &item : items_) {
        const QString key = item->Name.toLower();
        if (!byLowerName_.contains(key)) // names are unique ignoring case; the first would win
            byLowerName_.insert(key, item.get());
    }
}

TWaveCollectionItem &TWaveCollection::Find(const QString &name)
{
    const QString key = name.toLower();
    TWaveCollectionItem *item = byLowerName_.value(key);
    if (!item || item->Name.toLower() != key) {
        Reindex();
        item = byLowerName_.value(key);
    }
    if (!item)
        throw EWaveCollectionError(QStringLiteral("Wave '%1' not found").arg(name));
    return *item;
}

// ---- TDXWaveList ----

TDXWaveList::TDXWaveList()
{
    waveLists().push_back(this);
}

TDXWaveList::~TDXWaveList()
{
    auto &lists = waveLists();
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
}

// ---- TDXSound ----

int TDXSound::WavesConverted()
{
    return conversions;
}

TDXSound::~TDXSound()
{
    Finalize();
}

void TDXSound::Initialize()
{
    Finalize();
    switch (AudioDevice::Acquire()) {
    case AudioDevice::OpenResult::NoDevice:
        throw EDirectSoundError(QStringLiteral("DirectSound cannot be initialized"));
    case AudioDevice::OpenResult::NoMixer:
        throw EDXSoundError(QStringLiteral("Primary Buffer cannot be made"));
    case AudioDevice::OpenResult::Opened:
        break;
    }
    holdsAudio_ = true;
    try {
        for (TDXWaveList *list : waveLists())
            if (list->DXSound == this)
                for (int i = 0; i < list->Items.Count(); ++i)
                    list->Items[i].Prepare(*this);
    } catch (...) {
        Finalize();
        throw;
    }
    initialized_ = true;
}

void TDXSound::Finalize()
{
    // Sounds are found through their own note of the device, so a list that was
    // bound to another device since still lets go of this one's buffers.
    for (TDXWaveList *list : waveLists())
        for (int i = 0; i < list->Items.Count(); ++i) {
            TWaveCollectionItem &item = list->Items[i];
            if (item.device_ == this)
                item.Release();
        }
    initialized_ = false;
    if (holdsAudio_) {
        AudioDevice::Release();
        holdsAudio_ = false;
    }
}
