#pragma once
// Writing a datagram field by field, the other half of WireReader: numbers
// little-endian, a text as its length byte and its bytes. What may be written
// (a text's size and form) is the caller's to decide.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wire
{

class WireWriter
{
  public:
    // A datagram's bytes in one allocation: every message we send is smaller.
    // GCC 12 at -O3 needs it too: with a vector grown from a few bytes it takes
    // the copies into it for overflows that cannot happen.
    WireWriter() { out.reserve(kStartBytes); }
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) { le(v, 2); }
    void u32(std::uint32_t v) { le(v, 4); }
    void u64(std::uint64_t v) { le(v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
    // At most 255 bytes: the length is one byte.
    void text(std::string_view s)
    {
        u8(std::uint8_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    std::vector<std::uint8_t> out;

  private:
    static constexpr std::size_t kStartBytes = 512;
    void le(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    }
};

} // namespace wire
