/*
 * Reads the text in one pass from left to right: spaces, sign, base prefix, digits, each stage
 * leaving the index where the next one starts. Every refusal goes through one lambda, which quotes
 * the whole text in the EConvertError.
 */
#include "platform/Convert.h"

#include "platform/Exceptions.h"

std::int32_t StrToInt(const QString &text)
{
    auto refuse = [&text]() -> std::int32_t {
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Refuses empty text, spaces alone, and a sign or prefix with no digits after it, such as "-"
    // or "0x".
    if (i >= n)
        return refuse();
    // Decimal numbers must fit the signed range; hexadecimal ones may use all 32
    // bits and wrap, as "$FFFFFFFF" is -1.
    const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return refuse();
        value = value * base + digit;
        // Tested after each digit, so value is at most limit before the next multiplication and
        // the 64-bit product cannot overflow.
        if (value > limit)
            return refuse();
    }
    // The unsigned cast keeps the low 32 bits: "$FFFFFFFF" is 4294967295 and becomes -1.
    return std::int32_t(std::uint32_t(negative ? -value : value));
}
