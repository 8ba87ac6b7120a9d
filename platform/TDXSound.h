#pragma once
// The sound device and the sound list on SDL2_mixer.
// (Interface agreed with the rest of the game; the implementation fills it in.)
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class TDXSound;

// One named sound: a complete RIFF WAVE file and how it plays.
class TWaveCollectionItem
{
public:
    QString Name;
    bool Looped = false;
    int MaxPlayingCount = 0; // 0: no limit on copies playing at once
    QByteArray Wave;         // the RIFF file, byte for byte

    // Plays the sound (silently nothing while the device is closed). With Wait set
    // a non-looped sound returns only when its copy has stopped.
    void Play(bool Wait);
};

class TWaveCollection
{
public:
    TWaveCollectionItem &Add();
    int Count() const;
    TWaveCollectionItem &operator[](int index);
    // Case-insensitive; raises EWaveCollectionError "Wave '%s' not found".
    TWaveCollectionItem &Find(const QString &name);
};

class TDXWaveList
{
public:
    TDXSound *DXSound = nullptr;
    TWaveCollection Items;
};

class TDXSound
{
public:
    // Finalises first; opens the device and prepares every sound of the lists bound
    // to it. Raises EDirectSoundError / EDXSoundError and stays closed on failure.
    void Initialize();
    void Finalize();
    bool Initialized() const;
};
