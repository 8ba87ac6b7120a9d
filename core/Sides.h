#pragma once
// Red and blue: everything in which the two sides differ, in one table that the
// fighters, the disks, the computer and the wire read. Each input state's keys
// are the key table's (the assets); the walking limits are the same for both.
#include "core/MatchState.h"
#include "platform/InputDevice.h"

#include <array>
#include <cstdint>

struct ThrowKey {
    int state;
    std::int32_t velocityX, velocityY;
};

struct ArenaSide {
    bool red;
    int moveLeft, moveRight;
    std::array<ThrowKey, 3> throws; // in the order a fighter tests them, straight first
    // The side's variables in the match state.
    bool MatchState::*plays;
    bool MatchState::*shot;
    bool MatchState::*guard;
    bool MatchState::*dead;
    double MatchState::*x;
    double MatchState::*y;
    std::int32_t MatchState::*frags; // the count of this side's frags
};

inline constexpr ArenaSide kRedSide{
    true,
    isLeft,
    isRight,
    {{{isButton1, 0, 5}, {isButton1 + 1, -5, 5}, {isButton1 + 2, 5, 5}}},
    &MatchState::RedPlays,
    &MatchState::RedShot,
    &MatchState::RedGuard,
    &MatchState::RedDead,
    &MatchState::RedX,
    &MatchState::RedY,
    &MatchState::RedFrags,
};

inline constexpr ArenaSide kBlueSide{
    false,
    isButton1 + 3,
    isButton1 + 4,
    {{{isButton1 + 5, 0, -5}, {isButton1 + 6, 5, -5}, {isButton1 + 7, -5, -5}}},
    &MatchState::BluePlays,
    &MatchState::BlueShot,
    &MatchState::BlueGuard,
    &MatchState::BlueDead,
    &MatchState::BlueX,
    &MatchState::BlueY,
    &MatchState::BlueFrags,
};

constexpr const ArenaSide &SideOf(bool red)
{
    return red ? kRedSide : kBlueSide;
}
constexpr const ArenaSide &EnemyOf(const ArenaSide &side)
{
    return side.red ? kBlueSide : kRedSide;
}

// The five input states a side owns, in this order: its two walks, its three
// throws in the order of the table. The wire sends them as five bits so.
constexpr std::array<int, 5> OwnStates(const ArenaSide &side)
{
    return {side.moveLeft, side.moveRight, side.throws[0].state, side.throws[1].state,
            side.throws[2].state};
}
inline TDXInputStates OwnStateSet(const ArenaSide &side)
{
    TDXInputStates states;
    for (int s : OwnStates(side))
        states.set(std::size_t(s));
    return states;
}

// Sideways walking, for both sides: a fighter at or past a limit is put on it,
// then takes its step.
inline constexpr double kLeftLimit = 32;
inline constexpr double kRightLimit = 550;
inline constexpr double kSideStep = 2;
// Respawn places along the line: 0 .. kRespawnPlaces - 1.
inline constexpr int kRespawnPlaces = 576;
