#pragma once
// The match's one pseudo-random generator, drawn only by respawns. Its seed
// (MatchState::RandSeed) is 0 in a new match and never set from anything else,
// so every run gives the same places: 0, 18, 495, 116, 157, 386, ...
#include <cstdint>

// A whole number from 0 to range - 1; steps the seed.
std::int32_t Random(std::uint32_t &seed, std::int32_t range);
