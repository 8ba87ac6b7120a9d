#include "shell/WindowFit.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

namespace
{

TEST(WindowFit, TheScaleDropsOnlyAsFarAsTheWindowNeedsToFit)
{
    struct Case {
        QSize available; // in pixels of the scale `current`
        double current;
        double fitting;
    };
    const Case cases[] = {
        {{1280, 1024}, 1, 1},    // fits as it is
        {{808, 653}, 1, 1},      // exactly, with its frame
        {{640, 512}, 2, 1.55},   // 1280 x 1024 at scale 2: 1228 x 950 real pixels
        {{960, 540}, 2, 1.65},   // 1920 x 1080 at scale 2
        {{1280, 720}, 1.5, 1.5}, // 1920 x 1080 at 1.5 fits
        {{800, 600}, 1, 0.9},    // a small screen without any scaling
        {{10, 10}, 1, 0.05},     // never a factor of 0
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(FittingScale(kMainWindowSize, c.available, c.current), c.fitting)
            << c.available.width() << "x" << c.available.height() << " at " << c.current;
}

using WindowFitForm = GameFixture;

TEST_F(WindowFitForm, TheSizeFittedIsTheWindowsOwn)
{
    EXPECT_EQ(form->size(), kMainWindowSize);
}

} // namespace
