#include "KeyTable.h"

#include "Output.h"

#include <array>

QByteArray KeyTableBlock()
{
    constexpr int kStates = 36, kSlots = 3;
    std::array<std::array<int32_t, kSlots>, kStates> keys{};
    keys[0] = {0x57};       // up: W
    keys[1] = {0x53};       // down: S
    keys[2] = {0x41};       // left: A (red moves left)
    keys[3] = {0x44};       // right: D (red moves right)
    keys[4] = {0x5A, 0x20}; // button 1: Z or Space (red throws straight)
    keys[5] = {0x51};       // button 2: Q (red throws left)
    keys[6] = {0x45};       // button 3: E (red throws right)
    keys[7] = {0x25};       // button 4: Left arrow (blue moves left)
    keys[8] = {0x27};       // button 5: Right arrow (blue moves right)
    keys[9] = {0x65};       // button 6: keypad 5 (blue throws straight)
    keys[10] = {0x64};      // button 7: keypad 4 (blue throws right)
    keys[11] = {0x66};      // button 8: keypad 6 (blue throws left)
    keys[12] = {0x71};      // button 9: F2
    QByteArray block;
    for (const auto &state : keys)
        for (int32_t key : state)
            AppendLe32(block, uint32_t(key));
    return block;
}
