/*
 * Turns X keysyms, Qt key codes and key positions into Windows virtual-key codes and records them
 * in a set of keys that are down. Letters, digits and function keys form unbroken runs and are
 * converted by subtraction; the other keys are looked up in tables. A result of 0 means that no
 * translation was found, which lets a caller try the next function.
 */
#include "desktop/VirtualKeys.h"

#include <QtCore/qnamespace.h>

#include <X11/keysym.h>

#include <string_view>

namespace
{
struct TKeyPair {
    // Holds a keysym, a Qt key code or, in MarkKeyDown, a virtual key, depending on the table.
    std::uint32_t from;
    int virtualKey;
};

// Searches from the front and returns the first match. N is deduced from the array, so a table can
// grow without a count to update. 0 can stand for "not found" because no table maps a key to 0.
template <std::size_t N> int Lookup(const TKeyPair (&table)[N], std::uint32_t from)
{
    for (const TKeyPair &pair : table)
        if (pair.from == from)
            return pair.virtualKey;
    return 0;
}

// Keysyms other than the letter, digit and function-key runs.
constexpr TKeyPair keysymTable[] = {
    // The keypad digits with Num Lock off.
    {XK_KP_Insert, vk::Numpad(0)},
    {XK_KP_End, vk::Numpad(1)},
    {XK_KP_Down, vk::Numpad(2)},
    {XK_KP_Next, vk::Numpad(3)},
    {XK_KP_Left, vk::Numpad(4)},
    {XK_KP_Begin, vk::Numpad(5)},
    {XK_KP_Right, vk::Numpad(6)},
    {XK_KP_Home, vk::Numpad(7)},
    {XK_KP_Up, vk::Numpad(8)},
    {XK_KP_Prior, vk::Numpad(9)},
    // The rest of the keypad.
    {XK_KP_Multiply, vk::Multiply},
    {XK_KP_Add, vk::Add},
    {XK_KP_Separator, vk::Separator},
    {XK_KP_Subtract, vk::Subtract},
    {XK_KP_Decimal, vk::Decimal},
    {XK_KP_Delete, vk::Decimal},
    {XK_KP_Divide, vk::Divide},
    {XK_KP_Enter, vk::Return},
    // The main block.
    {XK_Return, vk::Return},
    {XK_space, vk::Space},
    {XK_Left, vk::Left},
    {XK_Up, vk::Up},
    {XK_Right, vk::Right},
    {XK_Down, vk::Down},
    {XK_Prior, vk::Prior},
    {XK_Next, vk::Next},
    {XK_Home, vk::Home},
    {XK_End, vk::End},
    {XK_Insert, vk::Insert},
    {XK_Delete, vk::Delete},
    {XK_BackSpace, vk::Back},
    {XK_Tab, vk::Tab},
    {XK_ISO_Left_Tab, vk::Tab},
    {XK_Escape, vk::Escape},
    {XK_Pause, vk::Pause},
    {XK_Print, vk::Snapshot},
    {XK_Menu, vk::Apps},
    {XK_Caps_Lock, vk::Capital},
    {XK_Num_Lock, vk::NumLock},
    {XK_Scroll_Lock, vk::Scroll},
    {XK_Shift_L, vk::LShift},
    {XK_Shift_R, vk::RShift},
    {XK_Control_L, vk::LControl},
    {XK_Control_R, vk::RControl},
    {XK_Alt_L, vk::LMenu},
    {XK_Alt_R, vk::RMenu},
    {XK_ISO_Level3_Shift, vk::RMenu},
};

// Qt keys on the keypad, other than its digits.
constexpr TKeyPair qtKeypadTable[] = {
    {Qt::Key_Insert, vk::Numpad(0)},  {Qt::Key_End, vk::Numpad(1)},
    {Qt::Key_Down, vk::Numpad(2)},    {Qt::Key_PageDown, vk::Numpad(3)},
    {Qt::Key_Left, vk::Numpad(4)},    {Qt::Key_Clear, vk::Numpad(5)}, // keypad 5 with Num Lock off
    {Qt::Key_Right, vk::Numpad(6)},   {Qt::Key_Home, vk::Numpad(7)},
    {Qt::Key_Up, vk::Numpad(8)},      {Qt::Key_PageUp, vk::Numpad(9)},
    {Qt::Key_Asterisk, vk::Multiply}, {Qt::Key_Plus, vk::Add},
    {Qt::Key_Minus, vk::Subtract},    {Qt::Key_Period, vk::Decimal},
    {Qt::Key_Comma, vk::Decimal},     {Qt::Key_Delete, vk::Decimal},
    {Qt::Key_Slash, vk::Divide},      {Qt::Key_Enter, vk::Return},
};

// Qt keys off the keypad, other than the letter, digit and function-key runs.
constexpr TKeyPair qtKeyTable[] = {
    {Qt::Key_Space, vk::Space},
    {Qt::Key_Left, vk::Left},
    {Qt::Key_Up, vk::Up},
    {Qt::Key_Right, vk::Right},
    {Qt::Key_Down, vk::Down},
    {Qt::Key_PageUp, vk::Prior},
    {Qt::Key_PageDown, vk::Next},
    {Qt::Key_Home, vk::Home},
    {Qt::Key_End, vk::End},
    {Qt::Key_Insert, vk::Insert},
    {Qt::Key_Delete, vk::Delete},
    {Qt::Key_Backspace, vk::Back},
    {Qt::Key_Tab, vk::Tab},
    {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Return, vk::Return},
    {Qt::Key_Enter, vk::Return},
    {Qt::Key_Escape, vk::Escape},
    {Qt::Key_Pause, vk::Pause},
    {Qt::Key_Print, vk::Snapshot},
    {Qt::Key_Menu, vk::Apps},
    {Qt::Key_CapsLock, vk::Capital},
    {Qt::Key_NumLock, vk::NumLock},
    {Qt::Key_ScrollLock, vk::Scroll},
    // Qt does not tell left from right here.
    {Qt::Key_Shift, vk::Shift},
    {Qt::Key_Control, vk::Control},
    {Qt::Key_Alt, vk::Menu},
    {Qt::Key_AltGr, vk::Menu},
};
} // namespace

int VirtualKeyOfKeysym(std::uint32_t keysym)
{
    // Both cases give the same key, so Shift and Caps Lock make no difference: XK_q is 16 past
    // XK_a, which gives 'Q', 0x51.
    if (keysym >= XK_a && keysym <= XK_z)
        return vk::Letter(char('A' + (keysym - XK_a)));
    if (keysym >= XK_A && keysym <= XK_Z)
        return vk::Letter(char('A' + (keysym - XK_A)));
    // Matches only the digit keysyms themselves. Shift+1 on a US layout sends XK_exclam, which is
    // in neither a run nor the table and gives 0.
    if (keysym >= XK_0 && keysym <= XK_9)
        return vk::Digit(int(keysym - XK_0));
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return vk::Numpad(int(keysym - XK_KP_0));
    // vk::F counts from 1, hence the + 1: XK_F12 is 11 past XK_F1 and gives F(12), 0x7B.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return vk::F(int(keysym - XK_F1) + 1);
    return Lookup(keysymTable, keysym);
}

int VirtualKeyOfQtKey(int qtKey, bool keypad)
{
    const bool digit = qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9;
    // The keypad is settled first and never falls through to the main tables, because the same Qt
    // code means different keys: Key_Left gives Numpad 4 (0x64) on the keypad and Left (0x25)
    // elsewhere. A keypad key missing from its table gives 0.
    if (keypad)
        return digit ? vk::Numpad(qtKey - Qt::Key_0) : Lookup(qtKeypadTable, std::uint32_t(qtKey));
    if (digit)
        return vk::Digit(qtKey - Qt::Key_0);
    // Qt reports a Latin letter key by its capital whether or not Shift is held, so one range is
    // enough.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return vk::Letter(char('A' + (qtKey - Qt::Key_A)));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return vk::F(qtKey - Qt::Key_F1 + 1);
    return Lookup(qtKeyTable, std::uint32_t(qtKey));
}

// Names the key by its place on a QWERTY keyboard, whatever the active layout prints there. Code
// 24 becomes 16, the first key of the top row, and gives Q; code 58 becomes 50, the seventh of the
// bottom row, and gives M.
int VirtualKeyOfLetterPosition(std::uint32_t keycode)
{
    // The three letter rows of a PC keyboard and the evdev code of each row's first key.
    struct Row {
        std::uint32_t firstEvdevCode;
        std::string_view letters;
    };
    // The rows cover 16 to 25, 30 to 38 and 44 to 50; codes in the gaps between them belong to
    // other keys and give 0.
    static constexpr Row rows[] = {{16, "QWERTYUIOP"}, {30, "ASDFGHJKL"}, {44, "ZXCVBNM"}};
    // The subtraction below is unsigned and would wrap round for a smaller code, such as the 0 of
    // an event without a scan code.
    if (keycode < 8)
        return 0;
    const std::uint32_t evdevCode = keycode - 8;
    for (const Row &row : rows)
        if (evdevCode >= row.firstEvdevCode && evdevCode < row.firstEvdevCode + row.letters.size())
            return vk::Letter(row.letters[evdevCode - row.firstEvdevCode]);
    return 0;
}

void MarkKeyDown(TVirtualKeys &keys, int virtualKey)
{
    // Leaves the set unchanged for 0, the "no key" result, and for a code beyond its size.
    if (virtualKey <= 0 || virtualKey >= int(keys.size()))
        return;
    keys.set(std::size_t(virtualKey));
    // Windows marks the shared code of a sided modifier as well.
    constexpr TKeyPair sharedModifier[] = {
        {vk::LShift, vk::Shift},     {vk::RShift, vk::Shift}, {vk::LControl, vk::Control},
        {vk::RControl, vk::Control}, {vk::LMenu, vk::Menu},   {vk::RMenu, vk::Menu},
    };
    // LShift (0xA0) also sets Shift (0x10). A key without a side finds no entry, gets 0 and sets
    // nothing more.
    if (int shared = Lookup(sharedModifier, std::uint32_t(virtualKey)))
        keys.set(std::size_t(shared));
}
