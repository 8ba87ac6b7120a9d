#pragma once
// The game's key table as the window stores it, and a keyboard whose keys the
// test holds down by hand.
#include "desktop/TDXInput.h"
#include "desktop/VirtualKeys.h"

#include <QtEndian>

#include <initializer_list>
#include <utility>

// Slots 1 and 2 of each bound state; every other slot is empty.
inline QByteArray GameKeyTableBlock()
{
    const struct {
        int state, slot1, slot2;
    } bound[] = {
        {0, vk::Letter('W'), 0},
        {1, vk::Letter('S'), 0},
        {2, vk::Letter('A'), 0},
        {3, vk::Letter('D'), 0},
        {4, vk::Letter('Z'), vk::Space},
        {5, vk::Letter('Q'), 0},
        {6, vk::Letter('E'), 0},
        {7, vk::Left, 0},
        {8, vk::Right, 0},
        {9, vk::Numpad(5), 0},
        {10, vk::Numpad(4), 0},
        {11, vk::Numpad(6), 0},
        {12, vk::F(2), 0},
    };
    QByteArray block(KeyAssignsBlockSize, '\0');
    for (const auto &b : bound) {
        char *stateSlots = block.data() + b.state * KeySlotCount * 4;
        qToLittleEndian<std::int32_t>(b.slot1, stateSlots);
        qToLittleEndian<std::int32_t>(b.slot2, stateSlots + 4);
    }
    return block;
}

class TScriptedKeys : public TKeyReader
{
  public:
    TVirtualKeys KeysDown() override { return down; }
    void Hold(std::initializer_list<int> keys)
    {
        for (int key : keys)
            down.set(std::size_t(key));
    }
    void Release(int key) { down.reset(std::size_t(key)); }
    TVirtualKeys down;
};

// A keyboard with the game's table, fed by a script; returns the script.
inline TScriptedKeys &UseScriptedKeys(TKeyboard &keyboard)
{
    keyboard.LoadAssigns(GameKeyTableBlock());
    auto keys = std::make_unique<TScriptedKeys>();
    TScriptedKeys &script = *keys;
    keyboard.SetKeyReader(std::move(keys));
    return script;
}

inline TDXInputStates StatesOn(std::initializer_list<int> states)
{
    TDXInputStates set;
    for (int state : states)
        set.set(std::size_t(state));
    return set;
}
