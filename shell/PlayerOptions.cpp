/*
 * Moves the player's choices between the window's controls, the two option panels, the input
 * devices and the settings store, and handles full screen and pause. Apply spreads a GameSettings
 * over all of these, Current gathers one back, and Save stores what Current returns. Nothing is
 * loaded until ApplySaved is called. Bindings and the meeting server live in members rather than
 * controls. Two optional values keep the player's own choice while a net match or an override
 * replaces it, so a save in the meantime writes the player's choice.
 */
#include "shell/PlayerOptions.h"

#include "desktop/AudioDevice.h"
#include "shell/ComputerChoice.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace
{
// The handlers after which what the player chose on the game's own screens is kept.
const QStringList kHandlersThatChangeSettings{
    QStringLiteral("bbRunClick"), QStringLiteral("BitBtn2Click"), QStringLiteral("bbSoundClick")};
} // namespace

PlayerOptions::PlayerOptions(TfmMain &window, std::unique_ptr<SettingsStore> store)
    : window_(window), store_(std::move(store)), view_(window), controls_(DefaultBindings())
{
    Settings = window.pnSettings;
    Keys = window.pnKeys;

    pauseBanner_ = new QLabel(window.dxDraw);
    pauseBanner_->setObjectName(QStringLiteral("lbPause"));
    pauseBanner_->setGeometry(0, 250, 640, 110);
    pauseBanner_->setAlignment(Qt::AlignCenter);
    pauseBanner_->setText(tr("ПАУЗА") + QStringLiteral("\n") + tr("P — играть дальше"));
    QFont font = window.font();
    font.setPointSize(28);
    font.setBold(true);
    pauseBanner_->setFont(font);
    pauseBanner_->setStyleSheet(QStringLiteral("color: #ffd040; background: rgba(0,0,0,160);"));
    pauseBanner_->hide();

    connect(Settings->EffectsVolume, &QSlider::valueChanged, this,
            [](int v) { AudioDevice::SetEffectsVolume(v); });
    connect(Settings->MusicVolume, &QSlider::valueChanged, this,
            [](int v) { AudioDevice::SetMusicVolume(v); });
    connect(Settings->Ok, &QPushButton::clicked, this, &PlayerOptions::closeSettings);
    connect(Settings->Keys, &QPushButton::clicked, this,
            [this] { Keys->Open(controls_, Settings->PauseKey->Checked()); });
    // controls_ is set first because Current reads the bindings from it; Apply then hands them to
    // the input devices. Cancelling leaves controls_ untouched.
    Keys->OnConfirmed = [this] {
        controls_ = Keys->Bindings();
        Apply(Current());
        Keys->hide();
        Save();
        Settings->Keys->setFocus(Qt::OtherFocusReason);
    };
    Keys->OnCancelled = [this] {
        Keys->hide();
        Settings->Keys->setFocus(Qt::OtherFocusReason);
    };
    view_.OnLeftByDesktop = [this] { window_.close(); };
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    FocusLost();
            });
    window.AddObserver(this);
    window.installEventFilter(this);
    // A filter on the application sees a key press before the focused control does, so the
    // shortcuts work wherever the focus is.
    qApp->installEventFilter(this);
}

PlayerOptions::~PlayerOptions()
{
    qApp->removeEventFilter(this);
    window_.RemoveObserver(this);
    view_.Release();
}

// The box is opened without blocking, so the caller goes on at once, and it deletes itself when
// closed.
void PlayerOptions::report(const QString &russian, const QString &english)
{
    std::fprintf(stderr, "krugoboy: %s\n", english.toUtf8().constData());
    report_ = russian;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("КРУГОБОЙ"), russian,
                                QMessageBox::Ok, &window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The problem is asked for after Load, and what Load returned is applied even when there was one.
void PlayerOptions::ApplySaved()
{
    if (!store_)
        return;
    const GameSettings saved = store_->Load();
    if (!store_->Problem().isEmpty())
        report(store_->Problem(), store_->ProblemInEnglish());
    Apply(saved);
}

void PlayerOptions::Apply(const GameSettings &s)
{
    TfmMain &w = window_;
    w.Edit1->SetText(s.redName);
    w.Edit2->SetText(s.blueName);
    w.edFragL->SetText(s.fragLimit);
    // Unticking first: a side's two boxes exclude each other as they are set.
    for (auto [box, on] :
         {std::pair{w.RedHuman, s.redHuman}, std::pair{w.CheckBox4, s.redComputer},
          std::pair{w.BlueHuman, s.blueHuman}, std::pair{w.CheckBox6, s.blueComputer}})
        if (!on)
            box->SetChecked(false);
    for (auto [box, on] :
         {std::pair{w.RedHuman, s.redHuman}, std::pair{w.CheckBox4, s.redComputer},
          std::pair{w.BlueHuman, s.blueHuman}, std::pair{w.CheckBox6, s.blueComputer}})
        if (on)
            box->SetChecked(true);
    ShowLevel(*w.cbRedLevel, s.redLevel);
    ShowLevel(*w.cbBlueLevel, s.blueLevel);
    // The sound screen's ticks take effect when confirmed: an unticked one is
    // confirmed as the player once did, and the confirmation goes into a demo.
    if (w.Sound->Checked() != s.sound || w.Music->Checked() != s.music) {
        w.Sound->SetChecked(s.sound);
        w.Music->SetChecked(s.music);
        w.ClickButton(QStringLiteral("bbSound"));
    }
    Settings->EffectsVolume->setValue(s.effectsVolume);
    Settings->MusicVolume->setValue(s.musicVolume);
    // The sliders signal only a changed value. If a slider already stands at the saved volume,
    // setValue is silent, and this direct call is what reaches the audio device.
    AudioDevice::SetEffectsVolume(s.effectsVolume);
    AudioDevice::SetMusicVolume(s.musicVolume);
    Settings->FullScreen->SetChecked(s.fullScreen);
    Settings->PauseKey->SetChecked(s.pauseKey);
    Settings->PauseOnFocusLoss->SetChecked(s.pauseOnFocusLoss);
    Settings->ModernRules->SetChecked(s.modernRules);
    pauseKey_ = s.pauseKey;
    pauseOnFocusLoss_ = s.pauseOnFocusLoss;

    controls_ = s.controls;
    meetServer_ = s.meetServer;
    // The applied server is now the player's own, so an earlier override has nothing left to
    // restore.
    meetKeptForLater_.reset();
    w.dxInput.Keyboard.Assigns = s.controls.keys;
    w.dxInput.Joystick.Assigns = s.controls.joystick;
    w.dxInput.SecondJoystick.Assigns = s.controls.secondJoystick;
    w.dxInput.UseSecondJoystick(s.controls.useSecondJoystick);
    // While the window is not visible only the tick is set, and the screen mode stays as it is.
    if (s.fullScreen != FullScreen() && w.isVisible())
        SetFullScreen(s.fullScreen);
}

GameSettings PlayerOptions::Current() const
{
    const TfmMain &w = window_;
    GameSettings s;
    s.redName = w.Edit1->Text();
    s.blueName = w.Edit2->Text();
    s.fragLimit = w.edFragL->Text();
    s.redHuman = w.RedHuman->Checked();
    s.redComputer = w.CheckBox4->Checked();
    s.blueHuman = w.BlueHuman->Checked();
    s.blueComputer = w.CheckBox6->Checked();
    s.redLevel = LevelOf(*w.cbRedLevel);
    s.blueLevel = LevelOf(*w.cbBlueLevel);
    s.sound = w.Sound->Checked();
    s.music = w.Music->Checked();
    s.effectsVolume = Settings->EffectsVolume->value();
    s.musicVolume = Settings->MusicVolume->value();
    s.fullScreen = Settings->FullScreen->Checked();
    s.pauseKey = Settings->PauseKey->Checked();
    s.pauseOnFocusLoss = Settings->PauseOnFocusLoss->Checked();
    // During a net match the box is unticked by force. If the player had it ticked, the kept value
    // is true and that is what gets saved.
    s.modernRules = modernKeptForLater_.value_or(Settings->ModernRules->Checked());
    s.controls = controls_;
    s.meetServer = meetKeptForLater_.value_or(meetServer_);
    return s;
}

// Having no store counts as success. A failed save is written to stderr without a message box, as
// saves also follow ordinary clicks and key presses.
bool PlayerOptions::Save()
{
    if (!store_)
        return true;
    if (store_->Save(Current()))
        return true;
    std::fprintf(stderr, "krugoboy: %s\n", store_->ProblemInEnglish().toUtf8().constData());
    return false;
}

// Call LeaveNetMatch before calling this again: a second call in a row would keep the forced,
// unticked state as the player's choice.
void PlayerOptions::ForNetMatch()
{
    modernKeptForLater_ = Settings->ModernRules->Checked();
    Settings->ModernRules->SetChecked(false);
    Settings->ModernRules->setEnabled(false);
    Settings->ModernRules->setToolTip(tr("В сетевой игре — правила игры как есть"));
}

// Does nothing when no choice is being kept, so it may be called without a net match.
void PlayerOptions::LeaveNetMatch()
{
    if (!modernKeptForLater_)
        return;
    Settings->ModernRules->SetChecked(*modernKeptForLater_);
    Settings->ModernRules->setEnabled(true);
    Settings->ModernRules->setToolTip(QString());
    modernKeptForLater_.reset();
}

// With "a" as the player's server and "b" as the override, setting "b" again still saves "a",
// while setting "c" drops the kept value and saves "c".
void PlayerOptions::SetMeetServer(const QString &server)
{
    if (server != meetServer_)
        meetKeptForLater_.reset();
    meetServer_ = server;
}

void PlayerOptions::OverrideMeetServer(const QString &server)
{
    meetKeptForLater_ = meetServer_;
    meetServer_ = server;
}

void PlayerOptions::OpenSettings()
{
    Settings->show();
    Settings->raise();
    Settings->Ok->setFocus(Qt::OtherFocusReason);
}

// The pause ticks and full screen take effect here, whereas the volumes already followed their
// sliders. Hiding the keys panel drops bindings that were not confirmed.
void PlayerOptions::closeSettings()
{
    Keys->hide();
    pauseKey_ = Settings->PauseKey->Checked();
    pauseOnFocusLoss_ = Settings->PauseOnFocusLoss->Checked();
    if (Settings->FullScreen->Checked() != FullScreen())
        SetFullScreen(Settings->FullScreen->Checked());
    window_.HideControl(Settings);
    Save();
}

// Keeps the tick in step with the screen, since Current reads the tick. Saving is left to the
// caller.
void PlayerOptions::SetFullScreen(bool on)
{
    Settings->FullScreen->SetChecked(on);
    if (on)
        view_.Enter();
    else
        view_.Leave();
}

bool PlayerOptions::CanPause() const
{
    return !window_.Divert && window_.dxTimer.Enabled() && window_.pnMenu->isHidden();
}

bool PlayerOptions::Paused() const
{
    return window_.dxTimer.Paused();
}

// Only starting a pause is conditional; ending one is accepted in any state, so the game cannot
// stay stuck in it.
void PlayerOptions::SetPaused(bool paused)
{
    if (paused && !CanPause())
        return;
    window_.dxTimer.SetPaused(paused);
    pauseBanner_->setVisible(paused);
    if (paused)
        pauseBanner_->raise();
}

// Regaining the focus does not resume the game: the player ends the pause with P or through a
// handler.
void PlayerOptions::FocusLost()
{
    if (pauseOnFocusLoss_ && CanPause())
        SetPaused(true);
}

void PlayerOptions::BeforeHandler(const QString &, const QString &, std::uint16_t)
{
    // Whatever the player does on the window ends a pause: Escape, a button.
    if (Paused())
        SetPaused(false);
}

// A handler that changes settings must have its name in the list above, or its changes wait for
// some later save.
void PlayerOptions::AfterHandler(const QString &handler)
{
    if (kHandlersThatChangeSettings.contains(handler))
        Save();
}

bool PlayerOptions::eventFilter(QObject *watched, QEvent *event)
{
    // The switch waits for the event loop, so this state change is fully delivered before the
    // window is changed again. Testing FullScreen() keeps a window already in that mode from
    // entering it twice.
    if (watched == &window_ && event->type() == QEvent::WindowStateChange &&
        (window_.windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) && !FullScreen()) {
        // The desktop asked for full screen (or to maximise the fixed window).
        QTimer::singleShot(0, this, [this] {
            SetFullScreen(true);
            Save();
        });
        return false;
    }
    // While the keys panel waits for a key, the shortcuts stand aside so that F11, F1 or P can
    // reach it.
    if (event->type() != QEvent::KeyPress || Keys->Capturing())
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool altEnter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                          key->modifiers().testFlag(Qt::AltModifier);
    if (key->key() == Qt::Key_F11 || altEnter) {
        // Holding the key down would flip the mode over and over; repeats are swallowed without
        // acting.
        if (!key->isAutoRepeat()) {
            SetFullScreen(!FullScreen());
            Save();
        }
        return true;
    }
    if (key->key() == Qt::Key_F1 && !window_.pnMenu->isHidden() && window_.pnWinner->isHidden()) {
        OpenSettings();
        return true;
    }
    // P ends a pause even when the pause key is switched off, because losing the focus may have
    // started it. When no pause is possible, as in the menu, the key passes on and can be typed
    // into a name.
    if (key->key() == Qt::Key_P && !key->isAutoRepeat() &&
        (Paused() || (pauseKey_ && CanPause()))) {
        SetPaused(!Paused());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
