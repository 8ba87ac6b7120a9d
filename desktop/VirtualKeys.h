#pragma once
// Windows virtual-key codes, the language of the stored key table, and the
// translations into them from X keysyms and Qt key events.
#include "platform/InputDevice.h"

#include <cstdint>

namespace vk
{
constexpr int Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
              Pause = 0x13, Capital = 0x14, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22,
              End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28,
              Snapshot = 0x2C, Insert = 0x2D, Delete = 0x2E, Key0 = 0x30, KeyA = 0x41, Apps = 0x5D,
              Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D,
              Decimal = 0x6E, Divide = 0x6F, F1 = 0x70, NumLock = 0x90, Scroll = 0x91,
              LShift = 0xA0, RShift = 0xA1, LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4,
              RMenu = 0xA5;
constexpr int Letter(char upper)
{
    return KeyA + (upper - 'A');
}
constexpr int Digit(int d)
{
    return Key0 + d;
}
constexpr int Numpad(int d)
{
    return Numpad0 + d;
}
constexpr int F(int n)
{
    return F1 + n - 1;
}
} // namespace vk

// The virtual key of an X keysym, 0 when the game's keyboard has none for it.
// Keypad keys give their keypad digit whether the keysym is the Num Lock one
// (KP_4) or the other (KP_Left), so the keypad works with Num Lock off.
int VirtualKeyOfKeysym(std::uint32_t keysym);

// The virtual key of a Qt key code; keypad says the key sits on the keypad.
int VirtualKeyOfQtKey(int qtKey, bool keypad);

// The virtual key of a letter key by its position, from a Linux evdev key code
// plus 8 (what X and Wayland call the key's code), so letters keep working while
// a non-Latin layout is active. 0 for every other key.
int VirtualKeyOfLetterPosition(std::uint32_t keycode);

// Marks a key down; a left or right Shift, Ctrl or Alt also marks its shared code.
void MarkKeyDown(TVirtualKeys &keys, int virtualKey);
