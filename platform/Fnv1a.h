#pragma once
// 64-bit FNV-1a, the one hash of the game's sums: a match's checksum, the
// computer's state, the shapes of a sheet's frames.
#include <cstddef>
#include <cstdint>

class Fnv1a
{
  public:
    void Byte(std::uint8_t b)
    {
        sum_ ^= b;
        sum_ *= 1099511628211ull;
    }
    void Bytes(const void *data, std::size_t size)
    {
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        for (std::size_t i = 0; i < size; ++i)
            Byte(bytes[i]);
    }
    std::uint64_t Sum() const { return sum_; }

  private:
    std::uint64_t sum_ = 14695981039346656037ull;
};
