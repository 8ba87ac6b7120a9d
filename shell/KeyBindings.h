#pragma once
// The players' controls: each side's five actions, the keys and joystick inputs
// bound to them, the rules of binding one, and the presets.
#include "desktop/TJoystick.h"
#include "desktop/TKeyboard.h"

#include <QString>
#include <array>
#include <optional>

// One action of a fighter and the input state that drives it.
struct KeyAction {
    bool red;
    int state;
    const char *caption; // what the keys screen calls it
};
// Red's five, then blue's five: move left, move right, the straight throw and
// the two slanting ones (in the order of the fighter's throw keys).
extern const std::array<KeyAction, 10> kKeyActions;

// Everything the players bind.
struct ControlBindings {
    TKeyAssigns keys{};
    TJoystickAssigns joystick = DefaultJoystickAssigns();
    TJoystickAssigns secondJoystick{}; // the second controller plays nothing until bound
    bool useSecondJoystick = false;
    bool operator==(const ControlBindings &) const = default;
};

// As the game comes: the stored key table, the first controller as the game has
// it, the second one off with blue's default binding ready.
ControlBindings DefaultBindings();
// Blue on the second controller: the X axis moves, buttons 1 to 3 throw.
TJoystickAssigns BlueJoystickAssigns();

// Binds a key to an action's state: it becomes the state's only key and leaves
// every other state it was bound to. Escape (it leaves a match), F11 (full
// screen), P while it pauses, and keys the key table cannot hold are refused:
// false, the table unchanged and `why` saying so.
bool BindKey(TKeyAssigns &keys, int state, int virtualKey, bool pauseKeyUsed, QString *why);
// Binds a controller input to an action's state, leaving every other state of
// that controller.
void BindJoystick(TJoystickAssigns &assigns, int state, JoystickInput input);

// Blue's keys for a keyboard without a keypad: J and L move, I throws straight,
// U and O slant (the way keypad 4 and 6 do); red's keys stay.
TKeyAssigns BlueWithoutKeypad(TKeyAssigns keys);

// A key's name as the keys screen shows it ("Z", "Пробел", "Кл. 5").
QString KeyName(int virtualKey);
// The keys of a state, by name, joined with " / "; a dash for none.
QString KeysOfState(const TKeyAssigns &keys, int state);
// A controller input's name ("Кнопка 3", "Ось 1 −").
QString JoystickInputName(JoystickInput input);

// The saved forms: one word per state, its slots joined by '+' (key table), or
// "-", "a0-", "a0+", "b3" (controller). Reading returns nothing for a text that
// is not exactly such a table, or one that binds a key twice.
QString KeyTableText(const TKeyAssigns &keys);
std::optional<TKeyAssigns> KeyTableFromText(const QString &text);
QString JoystickTableText(const TJoystickAssigns &assigns);
std::optional<TJoystickAssigns> JoystickTableFromText(const QString &text);
