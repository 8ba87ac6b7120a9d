#pragma once
// The texts the wires carry, checked where they are read and where they are
// typed: a text from the network is shown and written to files, so it is never
// a line break, a terminal command or a broken character.
#include <string_view>

namespace wire
{

enum class TextForm {
    Ascii, // printable ASCII: 0x20 to 0x7e
    Utf8,  // well-formed UTF-8 (no overlong forms, no surrogates, nothing past
           // U+10FFFF) with no control character of either set (C0 and DEL, C1)
};

bool IsWellFormed(std::string_view text, TextForm form);

} // namespace wire
