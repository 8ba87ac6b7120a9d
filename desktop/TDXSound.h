#pragma once
// The sound device and the sound list on SDL2_mixer.
//
// A list is bound to a device by `list.DXSound = &device;`. Every TDXWaveList
// registers itself when made, so the device finds its lists when it is initialised.
// A looped sound owns one mixer channel; any other sound keeps a list of copies,
// mixer channels that share the sound's one loaded sample buffer.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

class TDXSound;
struct Mix_Chunk;

// One named sound: a complete RIFF WAVE file and how it plays.
class TWaveCollectionItem
{
  public:
    QString Name;
    bool Looped = false;
    int MaxPlayingCount = 0; // 0: no limit on copies playing at once
    QByteArray Wave;         // the RIFF file, byte for byte

    TWaveCollectionItem() = default;
    ~TWaveCollectionItem();
    TWaveCollectionItem(const TWaveCollectionItem &) = delete;
    TWaveCollectionItem &operator=(const TWaveCollectionItem &) = delete;

    // Plays the sound (silently nothing while the device is closed). With Wait set
    // a non-looped sound returns only when its copy has stopped.
    void Play(bool Wait);
    // Stops every copy of it that plays; nothing while the device is closed.
    void Stop();

    // What the device holds for the sound; the tests look at these.
    bool Ready() const { return chunk_ != nullptr; }
    int CopyCount() const
    {
        return int(copies_.size());
    } // a looped sound's channel counts as its copy
    int PlayingCopyCount() const;
    int LastCopy() const { return lastCopy_; } // index of the copy the latest play started, -1 none
    const std::vector<int> &CopyChannels() const { return copies_; }

  private:
    friend class TDXSound;
    void Prepare(TDXSound &device); // raises EDXSoundError when the wave cannot be loaded
    void Release();
    int ChooseCopy(); // index into copies_, -1 when no channel can be had

    TDXSound *device_ = nullptr;
    Mix_Chunk *chunk_ = nullptr;
    std::vector<int> copies_; // mixer channels, oldest first
    int lastCopy_ = -1;
};

class TWaveCollection
{
  public:
    TWaveCollectionItem &Add();
    int Count() const;
    TWaveCollectionItem &operator[](int index); // raises EWaveCollectionError when out of range
    // Case-insensitive; raises EWaveCollectionError "Wave '%s' not found".
    TWaveCollectionItem &Find(const QString &name);

  private:
    void Reindex();

    std::vector<std::unique_ptr<TWaveCollectionItem>> items_;
    // Lower-cased name to item. Names may change after Add, so a miss or a stale
    // entry rebuilds the index before the lookup gives up.
    QHash<QString, TWaveCollectionItem *> byLowerName_;
};

class TDXWaveList
{
  public:
    TDXWaveList();
    ~TDXWaveList();
    TDXWaveList(const TDXWaveList &) = delete;
    TDXWaveList &operator=(const TDXWaveList &) = delete;

    TDXSound *DXSound = nullptr;
    TWaveCollection Items;
};

class TDXSound
{
  public:
    TDXSound() = default;
    ~TDXSound();
    TDXSound(const TDXSound &) = delete;
    TDXSound &operator=(const TDXSound &) = delete;

    // Finalises first; opens the device and prepares every sound of the lists bound
    // to it. Raises EDirectSoundError / EDXSoundError and stays closed on failure:
    //   EDirectSoundError "DirectSound cannot be initialized": no audio driver starts,
    //     or the audio output cannot be opened;
    //   EDXSoundError "Primary Buffer cannot be made": the output opened but the mixer
    //     cannot be set up on it;
    //   EDXSoundError "Wave '%s' cannot be loaded: ...": a sound's RIFF bytes are unreadable.
    void Initialize();
    // Stops every sound and releases every buffer of this device's sounds.
    void Finalize();
    bool Initialized() const { return initialized_; }
    // How many sounds were decoded and converted in this run: each distinct wave
    // once, at the first set-up that prepares it.
    static int WavesConverted();

  private:
    bool initialized_ = false;
    bool holdsAudio_ = false;
};
