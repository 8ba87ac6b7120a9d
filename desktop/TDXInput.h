#pragma once
// The input reader: 36 on/off states fed by the joystick and the keyboard,
// refreshed once per frame.
#include "desktop/TJoystick.h"
#include "desktop/TKeyboard.h"
#include "platform/InputDevice.h"

#include <memory>
#include <vector>

class QObject;
class QWidget;

class TDXInput
{
  public:
    TDXInput();
    ~TDXInput();
    TDXInput(const TDXInput &) = delete;
    TDXInput &operator=(const TDXInput &) = delete;

    TDXInputStates States;
    TKeyboard Keyboard;
    TJoystick Joystick;
    // A second controller, read only while it plays (UseSecondJoystick).
    TJoystick SecondJoystick;
    // The mouse is never opened and feeds nothing.

    // Once, when the window's form is loaded: opens the keyboard, re-acquires the
    // devices whenever the window is activated, and performs one update. The
    // joystick opens once the event loop runs (after the window is shown).
    void SetUp(QWidget *window);
    // Takes hold of the devices again (done by itself on window activation).
    void Acquire();
    // Reads every device and recomputes States.
    void Update();

    // Whether the second controller is read too, after the first.
    void UseSecondJoystick(bool on);
    bool UsesSecondJoystick() const { return secondJoystick_; }

    // Reads these devices, in this order, in place of the joystick and the
    // keyboard (a replay, a test). The caller keeps them alive while in use.
    void ReplaceDevices(std::vector<TInputDevice *> devices);
    // Back to the joystick and the keyboard.
    void RestoreDevices();

  private:
    std::vector<TInputDevice *> devices_;
    bool secondJoystick_ = false;
    bool replaced_ = false;
    TDXInputStates previousUnion_;
    std::unique_ptr<QObject> activationWatch_;
};
