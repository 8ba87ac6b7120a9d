#pragma once
// The seam between the input reader and whatever feeds it. The reader asks each
// device in turn for the states it sees at this moment; tests and recorded
// matches put scripted devices in place of the real keyboard and joystick.
#include <bitset>

// 36 states: up, down, left, right, then buttons 1 to 32.
enum { isUp = 0, isDown = 1, isLeft = 2, isRight = 3, isButton1 = 4, isButton32 = 35 };
constexpr int InputStateCount = 36;
using TDXInputStates = std::bitset<InputStateCount>;

// Windows virtual-key codes 0..255; a set bit means that key is down.
using TVirtualKeys = std::bitset<256>;

class TInputDevice
{
  public:
    virtual ~TInputDevice() = default;
    // The states this device sees now, read afresh: no memory of earlier reads.
    virtual TDXInputStates ReadStates() = 0;
    // Called whenever the window is activated: take hold of the hardware again.
    virtual void Acquire() {}
    // A device that is not bound is still read but adds nothing to the states.
    bool BindInputStates = true;
};

// A device that reports the states it is told to hold: demo playback and tests.
class ScriptedInputDevice : public TInputDevice
{
  public:
    TDXInputStates held;
    TDXInputStates ReadStates() override { return held; }
};

// Where the keyboard learns which keys are down: the X server's keymap, the
// window's own key events, or a script in tests.
class TKeyReader
{
  public:
    virtual ~TKeyReader() = default;
    // The keys down now; a failed read gives no key down.
    virtual TVirtualKeys KeysDown() = 0;
    virtual void Acquire() {}
};
