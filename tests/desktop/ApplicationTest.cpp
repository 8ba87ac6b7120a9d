// The error box of a handler that raised: its text and what the guard does.
#include "desktop/Application.h"
#include "platform/Convert.h"

#include <gtest/gtest.h>

// The last character's code is compared with that of the full stop, 46: '?' is 63 and gets one,
// '!' is 33 and does not. Cyrillic letters lie far above, and an empty text stays empty.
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
        // Throws, so the next line is skipped; Guarded() passes the text on and returns normally.
        StrToInt("abc");
        after = true;
    });
    // The reporter refers to this test's local strings and must not outlive them.
    Application::SetErrorReporter(nullptr);
    EXPECT_FALSE(after);
    EXPECT_EQ(caption, "КРУГОБОЙ");
    EXPECT_EQ(text, "'abc' is not a valid integer value.");
}
