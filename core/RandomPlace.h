#pragma once
// The program's one pseudo-random generator, drawn only by respawns. Its seed is
// 0 at start and never set from anything else, so every run gives the same
// places: 0, 18, 495, 116, 157, 386, ...
#include <cstdint>

extern std::uint32_t RandSeed;
// A whole number from 0 to range - 1.
std::int32_t Random(std::int32_t range);
