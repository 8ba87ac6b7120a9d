#include "core/RandomPlace.h"

std::uint32_t RandSeed = 0;

std::int32_t Random(std::int32_t range)
{
    RandSeed = RandSeed * 134775813u + 1u; // mod 2^32 by unsigned wrap-around
    return std::int32_t((std::uint64_t(RandSeed) * std::uint64_t(std::uint32_t(range))) >> 32);
}
