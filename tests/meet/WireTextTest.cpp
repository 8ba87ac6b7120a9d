// The texts both wires carry: what each form lets through, at the ends of what
// UTF-8 may encode.
#include "meet/WireText.h"
#include "meet/WireReader.h"
#include "meet/WireWriter.h"

#include <gtest/gtest.h>

using wire::IsWellFormed;
using wire::TextForm;

TEST(WireTextTest, EachFormTakesOnlyItsOwnCharacters)
{
    // Control characters are refused in both forms even when correctly encoded: U+0080 to U+009F
    // fail as UTF-8, while U+00A0 passes. The other refusals sit at the limits of the encoding: E0
    // 9F BF would spell U+07FF, which fits in two bytes, and F4 90 80 80 would be 0x110000, one
    // past the last code point.
    const struct {
        const char *what;
        std::string text;
        bool ascii, utf8;
    } cases[] = {
        {"nothing", "", true, true},
        {"the printable ends", " ~", true, true},
        {"a Cyrillic letter", "Ж", false, true},
        {"a line break", "Ann\nframes 10", false, false},
        {"a tab", "tab\there", false, false},
        {"DEL", "del\x7f", false, false},
        {"an escape", "\x1b[2J", false, false},
        {"the first C1 control", "\xc2\x80", false, false},
        {"the last C1 control (CSI)", "\xc2\x9f", false, false},
        {"the first letter after them", "\xc2\xa0", false, true},
        {"a lead byte alone", "\xd0", false, false},
        {"a continuation byte alone", "\x80", false, false},
        {"a lead byte before ASCII", "\xd0x", false, false},
        {"an overlong slash", "\xc0\xaf", false, false},
        {"an overlong three-byte form", "\xe0\x9f\xbf", false, false},
        {"the last code point", "\xf4\x8f\xbf\xbf", false, true},
        {"past the last code point", "\xf4\x90\x80\x80", false, false},
        {"just below the surrogates", "\xed\x9f\xbf", false, true},
        {"the first surrogate", "\xed\xa0\x80", false, false},
        {"the last surrogate", "\xed\xbf\xbf", false, false},
        {"just above the surrogates", "\xee\x80\x80", false, true},
        {"a five-byte form", "\xf8\x88\x80\x80\x80", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsWellFormed(c.text, TextForm::Ascii), c.ascii) << c.what;
        EXPECT_EQ(IsWellFormed(c.text, TextForm::Utf8), c.utf8) << c.what;
    }
}

// A text is read only when its length byte is within the bound and that many
// bytes follow; the reader stops at the first field that is not all there.
TEST(WireTextTest, TheReaderTakesWholeFieldsOnly)
{
    wire::WireWriter w;
    w.text("Жук");
    w.u16(0x1234);
    const std::vector<std::uint8_t> bytes = w.out;
    // A length byte, three Cyrillic letters of two bytes each, and the two bytes of the number:
    // nine in all.
    ASSERT_EQ(bytes.size(), 1u + 6 + 2);

    {
        wire::WireReader r(bytes);
        std::string s;
        std::uint16_t v = 0;
        EXPECT_TRUE(r.text(s, 6, TextForm::Utf8));
        EXPECT_EQ(s, "Жук");
        EXPECT_TRUE(r.u16(v));
        EXPECT_EQ(v, 0x1234);
        EXPECT_TRUE(r.atEnd());
    }
    {
        wire::WireReader r(bytes);
        std::string s;
        // The bound counts bytes, not characters: the text has three letters but needs six bytes.
        EXPECT_FALSE(r.text(s, 5, TextForm::Utf8)) << "one byte past the bound";
    }
    {
        wire::WireReader r(bytes);
        std::string s;
        // The bytes are all there and within the bound, so it is the form that refuses them.
        EXPECT_FALSE(r.text(s, 6, TextForm::Ascii)) << "not this wire's form";
    }
    // Cuts of 0 to 6 bytes already fail in the text. At 7 and 8 the text is whole and the number
    // lacks a byte, so the failure comes from u16.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        wire::WireReader r(std::span<const std::uint8_t>(bytes).first(cut));
        std::string s;
        std::uint16_t v = 0;
        EXPECT_FALSE(r.text(s, 6, TextForm::Utf8) && r.u16(v)) << "cut at " << cut;
    }
}
