#pragma once
// The player's options on the window: the settings kept between runs, their two
// screens (F1 in the menu), full screen (F11), the volumes and the pause (P, or
// the window losing the focus). With the settings untouched the window is the
// game's own: nothing here changes a screen or a match.
#include "shell/FullScreen.h"
#include "shell/GameSettings.h"
#include "shell/OptionsScreens.h"
#include "shell/TfmMain.h"

#include <QObject>
#include <memory>
#include <optional>

class QLabel;

class PlayerOptions : public QObject, public TfmMain::Observer
{
    Q_OBJECT
  public:
    // Without a store nothing is read or kept (a demo plays as it was recorded).
    PlayerOptions(TfmMain &window, std::unique_ptr<SettingsStore> store);
    ~PlayerOptions() override;

    // Reads the kept settings and puts them on the window; a damaged file is
    // reported in the window and on standard error. Call once the demo recorder
    // has taken the window as it was built, so that it records what changed.
    void ApplySaved();
    void Apply(const GameSettings &settings);
    // What the window and the screens hold now.
    GameSettings Current() const;
    // Keeps the current settings; a failure is told on standard error.
    bool Save();
    // What the last load or save reported in the window ("" when nothing).
    const QString &Report() const { return report_; }

    // A net match: the modern rules stay off on both sides (the peers do not
    // tell each other the switch); the player's choice is kept for later runs.
    void ForNetMatch();
    // A net match started from the menu that never began: the switch as it was.
    void LeaveNetMatch();

    // The meeting server, as the online screen shows it. --meet names one for
    // the run: the kept one stays kept until the player changes it.
    const QString &MeetServer() const { return meetServer_; }
    void SetMeetServer(const QString &server);
    void OverrideMeetServer(const QString &server);

    void OpenSettings();
    void SetFullScreen(bool on);
    bool FullScreen() const { return view_.Active(); }
    const FullScreenView &View() const { return view_; }

    // A local match that runs; never a net match or a demo.
    bool CanPause() const;
    void SetPaused(bool paused);
    bool Paused() const;
    // The window lost the focus (what the desktop tells; tests call it).
    void FocusLost();

    SettingsPanel *Settings;
    KeysPanel *Keys;

    void BeforeHandler(const QString &component, const QString &handler,
                       std::uint16_t key) override;
    void AfterHandler(const QString &handler) override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void closeSettings();
    void report(const QString &russian, const QString &english);

    TfmMain &window_;
    std::unique_ptr<SettingsStore> store_;
    FullScreenView view_;
    ControlBindings controls_;
    QLabel *pauseBanner_;
    QString report_;
    bool pauseKey_ = false, pauseOnFocusLoss_ = false;
    std::optional<bool> modernKeptForLater_; // set in a net match
    QString meetServer_;
    std::optional<QString> meetKeptForLater_; // set by --meet
};
