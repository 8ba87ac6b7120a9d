#pragma once
// The match apart from the window: match start's rules, the frame, victory and
// the ways of leaving play, over the sprite engine and the match state. It runs
// the same with a window, headless, or re-running frames for a net match.
//
// The core owns what the rules decide (state, sprites, captions, banner, the
// timer switch); what it did for the window to play or show comes back as
// MatchEvents, which whoever drives it plays or drops.
#include "core/ComputerPlayer.h"
#include "core/MatchCalls.h"
#include "core/MatchEvents.h"
#include "core/MatchState.h"
#include "core/Snapshot.h"
#include "platform/InputDevice.h"
#include "platform/SpriteEngine.h"

#include <QImage>
#include <QRgb>
#include <QString>
#include <cstdint>
#include <optional>

class FrameDrawing;
class TPictureCollection;
class TPictureCollectionItem;
class TImageSprite;

// The settings a match start reads from the controls.
struct MatchSettings {
    QString fragLimit; // as typed; read by StrToInt
    QString redName, blueName;
    bool redPlays = false, bluePlays = false; // the side's box is ticked
    // The side's "Компьютер" box is ticked: the computer steers it this match.
    bool redComputer = false, blueComputer = false;
    std::uint64_t computerSeed = 0; // mixed with the respawn generator's seed
    // The modern rules instead of the game's own, for this match (see MatchCore).
    bool modernRules = false;
    // Each side's level while the computer steers it (Classic: as it played before levels).
    ComputerLevel redLevel = ComputerLevel::Classic, blueLevel = ComputerLevel::Classic;
};

// The sprite engine of a match: sprites reach their match through it.
class MatchEngine : public TSpriteEngine
{
  public:
    explicit MatchEngine(class MatchCore &match) : Match(match) {}
    class MatchCore &Match;
};

class MatchCore
{
  public:
    // `images`: the catalogue's sheets, looked up by name; kept by reference.
    explicit MatchCore(TPictureCollection &images, int surfaceWidth = 640, int surfaceHeight = 620);
    MatchCore(const MatchCore &) = delete;
    MatchCore &operator=(const MatchCore &) = delete;

    // Match start, as "ОК" runs it: TakeSettings switches the frames on and reads
    // the settings (raises EConvertError for a bad frag limit, after the switch);
    // the play area is then set up by the window; BuildArena sets the names'
    // captions and the flags and adds the bars, the fighters and the floor,
    // keeping every sprite of earlier matches.
    //
    // Under the modern rules (off unless the settings ask) a match start clears
    // what the game's own start keeps: every sprite of earlier matches, both
    // counts and their captions, the disks in flight, the sides that played
    // before, the winner screen and its banner; "Рестарт" rewrites both frag
    // captions; Escape and "Меню" stop the hum and leave the sound switch as it
    // is, so the next start plays it again. The rules are chosen at each start.
    void TakeSettings(const MatchSettings &settings);
    void BuildArena();
    // Both, for a match without a window.
    void StartMatch(const MatchSettings &settings);

    // One frame: the input states, the step pass, the dead sprites, the draw pass
    // and the victory tests. With a surface the floor is filled black and the
    // sprites are painted on it; without one the draw pass runs all the same
    // without touching a pixel. With a list the fill and the sprites' drawing are
    // recorded in it, for a renderer to paint. Returns what the frame did for the
    // window, after any events of calls before it that were not taken.
    MatchEvents Frame(const TDXInputStates &states, std::int32_t lagCount, QImage *surface);
    MatchEvents Frame(const TDXInputStates &states, std::int32_t lagCount, FrameDrawing &frame);
    // The events of the calls since they were last taken (match start, leaving
    // play, a restore), in order. A call that raises keeps what it did before.
    MatchEvents TakeEvents();

    // What a player sees at the start of the next frame.
    ComputerView View() const;
    // The computer steering a side since the latest match start, if any.
    const std::optional<ComputerPlayer> &Computer(bool red) const
    {
        return red ? redComputer_ : blueComputer_;
    }

    // Leaving play: Escape, "Рестарт", "Меню" (the window shows its menu itself).
    void Escape();
    void Restart();
    void ToMenu();
    // A call a player's button or key makes (core/MatchCalls.h); Run, which needs
    // the settings, is StartMatch.
    void Call(MatchCall call);

    // Everything a later frame reads, and back; a restore tells the window to show
    // the display and, when it changed, the timer switch.
    Snapshot Save() const;
    void Restore(const Snapshot &snapshot);
    // A match played apart from this one (a net match started from the menu)
    // begins as in a program just started, whatever was played before, so that
    // both players begin alike; the match put aside comes back after it as it was.
    struct Aside {
        Snapshot snapshot;
        bool modern = false;
    };
    Aside PutAside();
    void TakeBack(const Aside &aside);

    const MatchDisplay &Display() const { return display_; }
    MatchEngine &Engine() { return engine_; }
    const MatchEngine &Engine() const { return engine_; }
    // The match state. The window reads it; it changes only by the rules, by the
    // calls here (match start, leaving play, the sound switch) and by tests.
    const MatchState &State() const { return state_; }
    MatchState &EditState() { return state_; }
    // "Звук" on the sound panel: throw, death and hum sounds on or off.
    void SetSoundOff(bool off) { state_.SoundOff = off; }
    // The input states of the frame being run.
    const TDXInputStates &States() const { return states_; }
    int SurfaceWidth() const { return surfaceWidth_; }
    int SurfaceHeight() const { return surfaceHeight_; }

    // Gives a sprite the named sheet and that sheet's frame size.
    TPictureCollectionItem &GiveImage(TImageSprite &sprite, const QString &image);
    // Asks the window for a sound.
    void PlayWave(const QString &name, bool wait);
    // Whether the match runs by the modern rules (chosen at its start).
    bool ModernRules() const { return modern_; }
    // A side's frag caption after its count changed.
    void SetFragCaption(bool red, std::int32_t frags);

  private:
    void runFrame(const TDXInputStates &states, std::int32_t lagCount, FrameDrawing *frame);
    void setTimer(bool enabled);
    void displayChanged();
    void showWinner(QRgb colour, const QString &caption);
    void startAfresh(const MatchSettings &settings);
    void stopWave(const QString &name);

    TPictureCollection &images_;
    MatchEvents events_;
    MatchState state_;
    MatchEngine engine_;
    MatchDisplay display_;
    TDXInputStates states_;
    std::optional<ComputerPlayer> redComputer_, blueComputer_;
    int surfaceWidth_, surfaceHeight_;
    bool modern_ = false;
};

// The match a sprite belongs to, and its state.
MatchCore &MatchOf(const TSprite &sprite);
inline MatchState &StateOf(const TSprite &sprite)
{
    return MatchOf(sprite).EditState();
}
