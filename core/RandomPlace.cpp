/*
 * Steps a linear congruential seed and scales it to a range.
 */
#include "core/RandomPlace.h"

std::int32_t Random(std::uint32_t &seed, std::int32_t range)
{
    seed = seed * 134775813u + 1u; // mod 2^32 by unsigned wrap-around
    // Keeps the product's high 32 bits: seed 134775814 and range 576 give 18.
    return std::int32_t((std::uint64_t(seed) * std::uint64_t(std::uint32_t(range))) >> 32);
}
