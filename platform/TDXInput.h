#pragma once
// The input reader: 36 on/off states fed by the joystick and the keyboard.
// (Interface agreed with the rest of the game; the implementation fills it in.)
#include <QByteArray>
#include <bitset>

class QWidget;

enum { isUp = 0, isDown = 1, isLeft = 2, isRight = 3, isButton1 = 4, isButton32 = 35 };
constexpr int InputStateCount = 36;
using TDXInputStates = std::bitset<InputStateCount>;

class TDXInput
{
public:
    TDXInputStates States;
    // Reads every device and recomputes States.
    void Update();
};
