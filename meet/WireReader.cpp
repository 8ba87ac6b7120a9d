/*
 * Copies byte runs and checked texts out of a datagram and moves at_ past them; a byte run that
 * falls short moves nothing.
 */
#include "meet/WireReader.h"

#include <algorithm>

namespace wire
{

bool WireReader::bytes(std::span<std::uint8_t> out)
{
    // at_ never passes b_.size(), so this subtraction cannot wrap, whereas adding a huge size to
    // at_ could.
    if (b_.size() - at_ < out.size())
        return false;
    std::copy_n(b_.begin() + std::ptrdiff_t(at_), out.size(), out.begin());
    at_ += out.size();
    return true;
}

bool WireReader::bytes(std::vector<std::uint8_t> &out, std::size_t n)
{
    if (b_.size() - at_ < n)
        return false;
    out.assign(b_.begin() + std::ptrdiff_t(at_), b_.begin() + std::ptrdiff_t(at_ + n));
    at_ += n;
    return true;
}

bool WireReader::text(std::string &s, std::size_t maxSize, TextForm form)
{
    std::uint8_t n;
    if (!u8(n) || n > maxSize || b_.size() - at_ < n)
        return false;
    s.assign(reinterpret_cast<const char *>(b_.data() + at_), n);
    at_ += n;
    return IsWellFormed(s, form);
}

} // namespace wire
