#pragma once
// The music player: a MIDI file through FluidSynth.
// (Interface agreed with the rest of the game; the implementation fills it in.)
#include <QString>
#include <QWidget>

class TMediaPlayer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(bool AutoOpen MEMBER AutoOpen)
public:
    explicit TMediaPlayer(QWidget *parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName;
    bool AutoOpen = false;

    // Called once the window's form is loaded: opens the file when AutoOpen is on.
    void Loaded();
    void Open();  // raises EMCIDeviceError
    void Play();  // rewinds first when at the end; returns at once
    void Stop();  // stops at the current position
    void Close();
};
