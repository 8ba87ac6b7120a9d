#pragma once
// The screens of the player's options, laid over the menu like its own panels:
// the settings (volumes, full screen, pause, rules) and the keys.
#include "desktop/VclControls.h"
#include "shell/KeyBindings.h"

#include <QSlider>
#include <QTimer>
#include <array>
#include <functional>

class TDXInput;

// The about box's pointer to the settings: a line beside its ОК.
QLabel *PlaceSettingsHint(QWidget *aboutPanel);

class SettingsPanel : public TPanel
{
    Q_OBJECT
  public:
    explicit SettingsPanel(QWidget *parent);

    QSlider *EffectsVolume;
    QSlider *MusicVolume;
    TCheckBox *FullScreen;
    TCheckBox *PauseKey;
    TCheckBox *PauseOnFocusLoss;
    TCheckBox *ModernRules; // "cbModernRules": a demo records its tick
    TBitBtn *Keys;
    TBitBtn *Ok;

  private:
    TLabel *effectsPercent_;
    TLabel *musicPercent_;
};

class KeysPanel : public TPanel
{
    Q_OBJECT
  public:
    KeysPanel(QWidget *parent, TDXInput &input);
    ~KeysPanel() override;

    // Shows the panel with these bindings to change; `pauseKeyUsed` keeps P free.
    void Open(const ControlBindings &bindings, bool pauseKeyUsed);
    const ControlBindings &Bindings() const { return bindings_; }
    // Waiting for a key or a controller input to bind.
    bool Capturing() const { return capturingState_ >= 0; }
    // Binds a key to an action as a press would while waiting for it (tests).
    void CaptureKey(int action);
    void PressKey(int virtualKey);

    TBitBtn *BlueWithoutKeypad;
    TBitBtn *Defaults;
    TCheckBox *SecondJoystick;
    TBitBtn *Cancel;
    TBitBtn *Ok;
    std::array<TBitBtn *, 10> KeyButtons{};
    std::array<TBitBtn *, 10> JoystickButtons{};
    QLabel *Hint;

    // The player confirmed (ОК) or gave up (ОТМЕНА).
    std::function<void()> OnConfirmed, OnCancelled;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void show();
    void startCapture(int action, bool joystick);
    void stopCapture(const QString &hint);
    void pollJoystick();
    TJoystickAssigns &joystickOf(int action);

    TDXInput &input_;
    ControlBindings bindings_;
    bool pauseKeyUsed_ = false;
    int capturingState_ = -1;
    int capturingAction_ = -1;
    bool capturingJoystick_ = false;
    bool joystickAtRest_ = false;
    int joystickPolls_ = 0;
    QTimer joystickPoll_;
};
