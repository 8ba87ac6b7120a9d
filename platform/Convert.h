#pragma once
#include <QString>
#include <cstdint>

// The text of an edit box as a signed 32-bit whole number: optional leading
// spaces, an optional sign, then decimal digits, or hexadecimal digits after "$",
// "x", "X", "0x" or "0X"; nothing may follow. A decimal number must fit in signed
// 32 bits, a hexadecimal one in 32 bits ("$FFFFFFFF" is -1). Anything else raises EConvertError
// "'%s' is not a valid integer value".
std::int32_t StrToInt(const QString &text);
