/*
 * Decides whether a text may be taken, in one pass over its bytes that stops at the first bad one;
 * an empty text passes in both forms.
 */
#include "meet/WireText.h"

#include <cstdint>

namespace wire
{

namespace
{

bool control(std::uint8_t c)
{
    return c < 0x20 || c == 0x7f;
}

bool printableAscii(std::string_view s)
{
    for (char c : s)
        if (control(std::uint8_t(c)) || std::uint8_t(c) >= 0x80)
            return false;
    return true;
}

bool cleanUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = std::uint8_t(s[i]);
        int more;
        std::uint32_t cp;
        if (control(c))
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            more = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, so a sequence cut short by the end of the
        // text is refused before it is read.
        if (i + std::size_t(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = std::uint8_t(s[i + std::size_t(k)]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Indexed by the number of continuation bytes, this catches overlong forms: C0 AF decodes
        // to 0x2F, below the 0x80 a two-byte form must reach.
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // U+0080 to U+009F are the second set of control characters.
        if (cp < least[more] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
            (cp >= 0x80 && cp <= 0x9f))
            return false;
        i += std::size_t(more) + 1;
    }
    return true;
}

} // namespace

bool IsWellFormed(std::string_view text, TextForm form)
{
    return form == TextForm::Ascii ? printableAscii(text) : cleanUtf8(text);
}

} // namespace wire
