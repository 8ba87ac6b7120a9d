#pragma once
// The computer's levels: how late each takes things in, how far off it judges,
// how often it blunders, how it aims and walks. Classic has no row: its numbers
// are the fixed ones below, as it played before there were levels.
#include "core/ComputerPlayer.h"

#include <algorithm>
#include <cstdint>

namespace ai
{

// How long it keeps out of enemy disks' way with its own disk out before it goes
// for the catch all the same. Two disks that fly together, one over the other,
// reach its box in the same frames: dodging the enemy's would keep it from its
// own for ever, and two computers would dance round each other to the end of time.
constexpr std::int32_t kMaxDodgeMs = 8000;
// The levels: after this long without anybody falling it stops dodging with its
// disk out (the count stops at the cap). Each draws its own time anew after
// every fall: two computers that gave up dodging at one moment would leave the
// exchange to the arena's own lean (red's line lies farther from its wall, so a
// red disk comes back a few frames sooner), and red won two in three.
constexpr std::int32_t kQuietMs = 20000, kQuietMsLatest = 40000;
constexpr std::int32_t kQuietMsCap = 600000;

// Its mistakes, in percent: of surprises taken in late, of surprises after
// which it misjudges the disks' lines, of throws that go a wrong way, and of
// looks at which it throws although an enemy disk is coming.
constexpr int kDistracted = 15, kMisjudged = 25, kWildThrow = 8, kReckless = 4;

// What tells the levels apart: how late they take things in, how far off they
// judge, how often they blunder, and whether they throw back while the enemy's
// disk is on its way.
struct Skill {
    std::int32_t reactLo, reactHi; // a change on the screen taken in after this long
    int latePercent;               // of changes taken in late, after lateLo..lateHi
    std::int32_t lateLo, lateHi;
    std::int32_t lookLo, lookHi;       // looks when nothing changes
    std::int32_t foeLateLo, foeLateHi; // the enemy's walk and pose seen this late
    std::int32_t aim;                  // aim error, pixels either way, drawn at every look
    // A disk's line misjudged by up to this much per frame ahead and per bounce.
    double errPerFrame, errPerBounce;
    int wildThrow, reckless;
    std::int32_t patienceLo, patienceHi;
    // Throws at an open enemy while the enemy's disk is out, if that disk needs
    // at least this many frames to its line (0: never).
    int counterFrames;
    std::int32_t maxDodgeMs;
    int getUpAtOnce;         // percent of kills after which it gets up at once
    double stopWithin;       // it stops walking this near where it wants to be
    std::int32_t walkHoldMs; // and holds a walking key at least this long
    // How far beyond its box it means to keep from an enemy disk's path; less
    // than stopWithin and it now and then stops in the way.
    double clearance;
};
constexpr Skill kSkills[] = {
    // easy
    {280, 450, 25, 600,  1100, 120, 240,  260, 380, 26, 0.30,
     26,  22,  12, 1800, 4000, 0,   6000, 30,  6,   60, 0},
    // normal
    {200, 300, 12, 400, 800,  80, 160,  200, 280, 12, 0.12,
     12,  8,   4,  900, 2500, 60, 5000, 50,  3,   40, 2},
    // strong
    {160, 240, 4, 280, 450, 50, 100, 160, 240, 5, 0.04, 5, 2, 0, 500, 1400, 35, 4000, 70, 2, 30, 6},
};

inline const Skill &skillOf(ComputerLevel level)
{
    return kSkills[std::clamp(int(level), 1, int(kLastComputerLevel)) - 1];
}

} // namespace ai
