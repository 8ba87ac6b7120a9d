/*
 * Pins down which strings StrToInt turns into an int and which it refuses with an EConvertError.
 * Each test runs a table of texts through it, one comparing values, the other the message.
 */
#include "platform/Convert.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

TEST(StrToInt, AcceptsTheWholeNumberForms)
{
    // Hex digits fill the 32 bits as they stand, so $FFFFFFFF gives -1, while decimal text must
    // fit the signed range.
    const struct {
        const char *text;
        int value;
    } cases[] = {{"15", 15},
                 {" 15", 15},
                 {"  +15", 15},
                 {"$F", 15},
                 {"0xF", 15},
                 {"xF", 15},
                 {"0XF", 15},
                 {"Xf", 15},
                 {"-$F", -15},
                 {"0", 0},
                 {"-7", -7},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483647 - 1},
                 {"$7FFFFFFF", 2147483647},
                 {"007", 7},
                 {"$FFFFFFFF", -1},
                 {"$80000000", -2147483647 - 1},
                 {"-$1", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(StrToInt, RefusesEverythingElseWithTheTextInTheMessage)
{
    // Leading spaces are accepted above, but a trailing space or a leading tab is refused.
    for (const char *text : {"", " ", "15 ", "1e3", "2147483648", "-2147483649", "$", "0x", "+",
                             "1 5", "$100000000", "\t15", "15abc", "--1", "$-1", "１５"}) {
        try {
            StrToInt(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError &e) {
            EXPECT_EQ(
                e.Message(),
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(text)));
        }
    }
}
