#pragma once
// The one window of the game. Its components come from the form file; the
// non-visual components are members. Every behaviour of the game hangs on the
// fifteen handlers below and on the sprites' steps.
#include "core/MatchCore.h"
#include "desktop/TDXDraw.h"
#include "desktop/TDXForm.h"
#include "desktop/TDXImageList.h"
#include "desktop/TDXInput.h"
#include "desktop/TDXSound.h"
#include "desktop/TDXTimer.h"
#include "shell/ComputerChoice.h"
#include "shell/OptionsScreens.h"
#include "shell/ui_TfmMain.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// The sprite engine component: the match's engine, drawn on the play area.
struct TDXSpriteEngine {
    TSpriteEngine &Engine;
};

class TfmMain : public TDXForm, public Ui::TfmMainForm
{
    Q_OBJECT
  public:
    // Builds every component, loads the stored pictures, sheets, sounds and the key
    // table, opens the music (raises EMCIDeviceError when it cannot) and makes the
    // input reader ready; then runs FormCreate.
    struct Observer;
    // `observers` see everything from FormCreate on.
    explicit TfmMain(const std::vector<Observer *> &observers = {}, QWidget *parent = nullptr);
    ~TfmMain() override;

    TDXImageList dxImages;
    TDXInput dxInput;
    // The match itself; the handlers read the controls and hand them to it.
    MatchCore Match{dxImages.Items};
    TDXSpriteEngine dxEngine{Match.Engine()};
    TDXTimer dxTimer;
    TDXWaveList dxWave;
    TDXSound dxSound;

    // The handlers.
    void FormCreate(QObject *Sender);
    void FormKeyDown(QObject *Sender, std::uint16_t &Key, Qt::KeyboardModifiers Shift);
    void dxDrawInitialize(QObject *Sender);
    void dxTimerTimer(QObject *Sender, std::int32_t LagCount);
    void bbPlayClick(QObject *Sender);
    void bbOptionsClick(QObject *Sender);
    void bbAboutClick(QObject *Sender);
    void bbCloseClick(QObject *Sender);
    void bbRunClick(QObject *Sender);
    void BitBtn2Click(QObject *Sender);
    void BitBtn6Click(QObject *Sender);
    void bbSoundClick(QObject *Sender);
    void BitBtn4Click(QObject *Sender);
    // The handlers of the match's calls ("Рестарт", "Меню", Escape in FormKeyDown)
    // are the rows of kMatchCalls (core/MatchCalls.h), run by runMatchCall.

    // Our screens over the menu: the player's settings and the keys (F1 in the menu).
    SettingsPanel *pnSettings;
    KeysPanel *pnKeys;
    // The computer's level for each side, beside its "Компьютер" box and shown
    // while that box is ticked.
    QComboBox *cbRedLevel, *cbBlueLevel;

    // The computer of the next match start. Live, the level boxes and a fresh
    // seed for every start; armed (by a demo's `computer` step, or a net match,
    // whose peers must agree), that for the next start only; in playback without
    // a step, the computer as it was before levels, with seed 0.
    ComputerStart NextComputerStart() const;
    void ArmComputerStart(const ComputerStart &start) { armedComputer_ = start; }
    void SetFreshComputerSeeds(bool fresh) { freshComputerSeeds_ = fresh; }

    // The settings panel as a match start reads it (the one place that does).
    MatchSettings SettingsFromControls() const;
    // Plays and shows what the match did, in its order: sounds, the display, the
    // frame timer's switch. Frames and handlers of the match come through here;
    // a sound started before is told to the observers but not started again.
    void PlayEvents(const MatchEvents &events);
    // A net match started from the menu plays as in a program just started: the
    // match before it and the panels then shown are put aside, and come back
    // when it ends. Putting aside again keeps what was put aside first.
    void SetMatchAside();
    void TakeMatchBack();
    // A net match takes over the clicks and keys that change the match, so that
    // they run on both peers at one frame: true when it took this one.
    std::function<bool(const QString &component, std::uint16_t key)> Divert;

    // Observers of what the player causes and what the game plays (demo recording
    // and the frame trace hook in here). Handlers are the ones the message loop
    // runs; a handler called from inside another is part of that one.
    struct Observer {
        virtual ~Observer() = default;
        // The window is built and FormCreate is about to run.
        virtual void Built(TfmMain & /*window*/) {}
        virtual void BeforeHandler(const QString & /*component*/, const QString & /*handler*/,
                                   std::uint16_t /*key*/)
        {
        }
        virtual void AfterHandler(const QString & /*handler*/) {}
        virtual void BeforeFrame(std::int32_t /*lagCount*/) {}
        virtual void AfterFrame() {}
        virtual void SoundPlayed(const QString & /*name*/, bool /*heard*/) {}
    };
    void AddObserver(Observer *observer) { observers_.push_back(observer); }
    void RemoveObserver(Observer *observer);

    // The buttons that have a click handler, by component name.
    static QStringList ClickableButtons();
    // A click on that button, as the player makes it: a net match may take it
    // over (Divert); false for no such button.
    bool ClickButton(const QString &component);
    // A key press, as the player makes it: a net match may take it over.
    void PressKey(std::uint16_t key);
    // The button's click handler or the window's key handler itself, never taken
    // over: how a net match runs the handlers that came through its session.
    bool RunClickHandler(const QString &component);
    void RunKeyHandler(std::uint16_t key);
    // One frame as the idle timer runs it.
    void RunFrame(std::int32_t lagCount);

    // Runs a handler as the message loop does: observed, and guarded so that an
    // error ends the handler and shows the error box.
    void RunHandler(const QString &component, const QString &handler,
                    const std::function<void()> &body, std::uint16_t key = 0);
    // Hides a control; the keyboard focus, if it was inside, goes to the window.
    void HideControl(QWidget *control);

    // A text the rules set (a frag count, the banner) as the chosen face shows it.
    static QString Shown(const QString &matchText);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void wireHandlers();
    // A call of the match as its button or key makes it, and the menu after it.
    void runMatchCall(const MatchCallRow &row);
    // Looks a sound up by name and plays it (the one place the game plays sounds).
    void playWave(const QString &name, bool wait, bool startedBefore);
    // Shows MatchCore::Display().
    void showDisplay();
    std::vector<Observer *> observers_;
    struct Aside {
        MatchCore::Aside match;
        std::vector<std::pair<QWidget *, bool>> panels; // and whether each was shown
    };
    std::optional<Aside> aside_;
    std::optional<ComputerStart> armedComputer_;
    bool freshComputerSeeds_ = true;
    std::uint64_t nextComputerSeed_ = FreshComputerSeed();
};
