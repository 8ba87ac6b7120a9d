#pragma once
// Reading a datagram field by field, for the meeting server's wire and the net
// match's alike: every read checks that the bytes are there, numbers are
// little-endian, and a text is its length byte, then that many bytes of its form.
#include "meet/WireText.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wire
{

class WireReader
{
  public:
    explicit WireReader(std::span<const std::uint8_t> bytes) : b_(bytes) {}
    bool u8(std::uint8_t &v) { return le(v, 1); }
    bool u16(std::uint16_t &v) { return le(v, 2); }
    bool u32(std::uint32_t &v) { return le(v, 4); }
    bool u64(std::uint64_t &v) { return le(v, 8); }
    // The next out.size() bytes as they stand.
    bool bytes(std::span<std::uint8_t> out);
    bool bytes(std::vector<std::uint8_t> &out, std::size_t n);
    // A text of at most `maxSize` bytes in `form`; nothing else is taken.
    bool text(std::string &s, std::size_t maxSize, TextForm form);
    bool atEnd() const { return at_ == b_.size(); }
    std::size_t left() const { return b_.size() - at_; }

  private:
    template <class T> bool le(T &v, std::size_t n)
    {
        if (b_.size() - at_ < n)
            return false;
        std::uint64_t x = 0;
        for (std::size_t i = 0; i < n; ++i)
            x |= std::uint64_t(b_[at_ + i]) << (8 * i);
        at_ += n;
        v = T(x);
        return true;
    }
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
};

} // namespace wire
