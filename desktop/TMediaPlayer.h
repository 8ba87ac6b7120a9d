#pragma once
// The music player: a MIDI file through FluidSynth.
//
// The music reaches the mixer's music hook, so music and sound effects share the
// one audio output (platform/AudioDevice.h). The piece is one stream of samples:
// a second synthesizer renders it whole, once, on a thread of low priority, while
// the first one plays it live; once the rendering is complete the output plays
// the rendered samples, which are the live synthesizer's own sample for sample,
// and the live synthesizer is let go. Stopping pauses the stream and playing on
// continues it; a play after the end starts it again from its first sample.
// The rendered piece is kept in the cache folder, under a name made from the
// piece, the soundfont and the synthesizer's settings, so that a later run plays
// it from there and makes no synthesizer at all.
// The soundfont is Debian's General MIDI set TimGM6mb unless KRUGOBOY_SOUNDFONT
// names another .sf2 file.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TMediaPlayer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(bool AutoOpen MEMBER AutoOpen)
  public:
    enum class TMPModes { mpNotReady, mpStopped, mpPlaying };

    static constexpr const char *DefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

    explicit TMediaPlayer(QWidget *parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName;
    bool AutoOpen = false;

    // Called once the window's form is loaded: opens the file when AutoOpen is on.
    void Loaded();
    // Raises EMCIDeviceError when the file is missing or not a playable MIDI file,
    // or when the soundfont is missing or no soundfont. The synthesizer and the
    // soundfont then load on a thread of their own, so Open returns at once; should
    // that loading still fail, the player stays silent, reports itself not ready and
    // the next Play or Stop raises the error.
    void Open();
    // Waits until the loading that Open started has ended, loaded or failed.
    void WaitLoaded();
    // Rewinds first when at the end; returns at once. Without an audio output the
    // piece stays stopped and nothing is raised: the game runs on without music.
    // Asked while the soundfont still loads, the piece begins once it is loaded.
    void Play();
    void Stop();  // stops at the current position
    void Close(); // the music stops; Open again to play
    // At the program's end: as Close, but the synthesizer and its soundfont are
    // left to the end of the process, which frees them without the few
    // milliseconds of freeing them piece by piece after "ВЫХОД".
    void CloseAtProgramEnd();

    // The player's state, as the game's media player would report it.
    TMPModes Mode() const;
    qint64 Position() const; // in ticks of the piece; the length once it has ended
    qint64 Length() const;   // in ticks: the latest End of Track of the file
    bool Ended() const;      // played to its end since the last Play
    // Takes the next frames of the output, as the audio output does, and returns
    // them (interleaved stereo). Tests use it to run a piece to its end faster
    // than real time and to compare what is played.
    std::vector<std::int16_t> PullSamples(int frames);

    // For the tests, set before Open.
    enum class AheadRendering {
        On,
        Off,  // the live synthesizer plays throughout
        Held, // the rendering ahead waits for ReleaseRenderingAhead
    };
    struct TestSettings {
        AheadRendering ahead = AheadRendering::On;
        // The audio output gets silence; PullSamples takes every frame.
        bool onlyPullSamples = false;
        // The rendered piece is kept in the cache folder and played from there.
        bool cache = true;
    };
    void SetTestSettings(const TestSettings &settings) { test_ = settings; }
    void ReleaseRenderingAhead();
    // Waits until the rendering ahead has ended: complete, given up, or off.
    void WaitRenderedAhead();
    // The output plays the rendered samples now, and the live synthesizer is let go.
    bool PlaysRenderedAhead() const;
    // Those samples came from the cache folder, and no synthesizer was made.
    bool PlaysFromCache() const;
    // Where the rendered pieces are kept: krugoboy/music in the XDG cache folder.
    static QString CacheFolder();

    // The soundfont that Open loads: KRUGOBOY_SOUNDFONT when set, else the default.
    static QString SoundFontPath();
    // What the synthesizer checks before it loads a soundfont: a regular file that
    // begins as a RIFF file of the soundfont form ("sfbk"), or of the downloadable
    // sounds form ("DLS "), which the loading then reads through the synthesizer's
    // instrument library or refuses. Asked here, without the synthesizer's
    // library, so that Open costs no library load.
    static bool IsSoundFontFile(const QString &path);

  private:
    struct Engine;

    std::optional<QString> loadFailure() const;
    void requireOpen() const;
    bool connectOutput();
    void startPlaying();
    void disconnectOutput();

    std::unique_ptr<Engine> engine_;
    bool holdsAudio_ = false;
    bool connectPending_ = false; // Play waits for the sound libraries to open the output
    TestSettings test_;
};
