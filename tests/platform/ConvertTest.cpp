#include "platform/Convert.h"
#include "desktop/Application.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

TEST(StrToInt, AcceptsTheWholeNumberForms)
{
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

TEST(ErrorBox, AddsAFullStopAfterCharactersAboveIt)
{
    EXPECT_EQ(Application::ErrorBoxText("'x' is not a valid integer value"),
              "'x' is not a valid integer value.");
    EXPECT_EQ(Application::ErrorBoxText("done."), "done.");
    EXPECT_EQ(Application::ErrorBoxText("what?"), "what?."); // '?' codes above '.'
    EXPECT_EQ(Application::ErrorBoxText("wow!"), "wow!");    // '!' codes below
    EXPECT_EQ(Application::ErrorBoxText("Звуки"), "Звуки.");
    EXPECT_EQ(Application::ErrorBoxText(""), "");
}

TEST(ErrorBox, GuardReportsAndEndsTheHandler)
{
    QString caption, text;
    Application::SetTitle("КРУГОБОЙ");
    Application::SetErrorReporter([&](const QString &c, const QString &t) {
        caption = c;
        text = t;
    });
    bool after = false;
    Application::Guarded([&] {
        StrToInt("abc");
        after = true;
    });
    Application::SetErrorReporter(nullptr);
    EXPECT_FALSE(after);
    EXPECT_EQ(caption, "КРУГОБОЙ");
    EXPECT_EQ(text, "'abc' is not a valid integer value.");
}
