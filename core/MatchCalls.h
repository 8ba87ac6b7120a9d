#pragma once
// The calls a player makes on a running match with a button or a key: one row
// each, read by the window (which button or key makes it, the handler's name in
// traces and demos, whether the menu shows after it), by a net match (the call's
// code on the wire, the same on both peers) and by a peer without a window.
// What a call does is its case in MatchCore::Call.
#include <cstdint>

// The wire's codes: a call keeps its number for good. Run is the match start,
// which carries the settings and is not a row here.
enum class MatchCall : std::uint8_t { Run = 1, Escape = 2, Restart = 3, Menu = 4 };

struct MatchCallRow {
    MatchCall call;
    const char *component; // the button that makes it, nullptr for a key
    const char *handler;   // the window's handler that runs it
    std::uint16_t key;     // the key that makes it, 0 for a button
    bool showsMenu;        // the window shows its menu after the call
};

inline constexpr MatchCallRow kMatchCalls[] = {
    {MatchCall::Escape, nullptr, "FormKeyDown", 27, true},
    {MatchCall::Restart, "BitBtn1", "BitBtn1Click", 0, false},
    {MatchCall::Menu, "BitBtn3", "BitBtn3Click", 0, true},
};

// The row of a call made by a button or a key, nullptr for none (Run).
constexpr const MatchCallRow *RowOf(MatchCall call)
{
    for (const MatchCallRow &row : kMatchCalls)
        if (row.call == call)
            return &row;
    return nullptr;
}

// Whether a code read off the wire is a call of the match.
constexpr bool IsMatchCall(std::uint8_t code)
{
    return code == std::uint8_t(MatchCall::Run) || RowOf(MatchCall(code));
}
