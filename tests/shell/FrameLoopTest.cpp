#include "support/GameFixture.h"

#include <QApplication>
#include <QTest>

namespace
{

using FrameLoopTest = GameFixture;

TEST_F(FrameLoopTest, LimitZeroGrowsTheRedBannerTwoPointsAFrameUntilTheTwentyFifth)
{
    startMatch(QStringLiteral("0"));
    frame();
    EXPECT_TRUE(form->pnWinner->isVisible());
    EXPECT_EQ(form->lbWinner->Caption(), "Крассный !!!");
    EXPECT_EQ(form->lbWinner->FontColor(), QColor(255, 0, 0));
    EXPECT_EQ(form->lbWinner->FontSize(), 14);
    frames(23);
    EXPECT_EQ(form->lbWinner->FontSize(), 60);
    EXPECT_TRUE(form->dxTimer.Enabled());
    frame(); // the 25th
    EXPECT_FALSE(form->dxTimer.Enabled());
    EXPECT_EQ(form->lbWinner->FontSize(), 60);
}

TEST_F(FrameLoopTest, OneSideAtTheLimitStopsTheFramesAtTheFortyNinthFrame)
{
    startMatch(QStringLiteral("2"));
    state().BlueFrags = 2;
    frames(48);
    EXPECT_EQ(form->lbWinner->Caption(), QStringLiteral("C") + QStringLiteral("иний !!!"));
    EXPECT_EQ(form->lbWinner->FontColor(), QColor(0, 0, 255));
    EXPECT_EQ(form->lbWinner->FontSize(), 60);
    EXPECT_TRUE(form->dxTimer.Enabled());
    frame();
    EXPECT_FALSE(form->dxTimer.Enabled());

    // A later victory in the same run: full size at once, the frames stop at once.
    click(form->BitBtn1);
    EXPECT_TRUE(form->dxTimer.Enabled());
    EXPECT_FALSE(form->pnWinner->isVisible());
    state().BlueFrags = 2;
    frame();
    EXPECT_FALSE(form->dxTimer.Enabled());
    EXPECT_TRUE(form->pnWinner->isVisible());
}

TEST_F(FrameLoopTest, RestartZeroesTheCountsButNotTheirLabels)
{
    startMatch(QStringLiteral("1"));
    state().BlueDead = true; // blue lies killed: its throw brings it back and scores red's frag
    frame({isButton1 + 5});
    ASSERT_EQ(state().RedFrags, 1);
    ASSERT_TRUE(form->pnWinner->isVisible());
    click(form->BitBtn1);
    EXPECT_EQ(state().RedFrags, 0);
    EXPECT_EQ(state().BlueFrags, 0);
    EXPECT_EQ(form->lbRed->Caption(), "Фраги : 1");
    EXPECT_EQ(form->lbWinner->Caption(), "Крассный !!!");
}

// Leaving the winner screen: Escape and "Меню" both stop the frames, set the
// match's sound switch off and show the menu; only "Меню" hides the winner screen.
TEST_F(FrameLoopTest, LeavingTheWinnerScreenByEscapeOrMenu)
{
    const struct {
        const char *name;
        bool escape; // else the "Меню" button
        bool winnerStays;
    } kCases[] = {{"Escape", true, true}, {"Меню", false, false}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startMatch(QStringLiteral("0"));
        frame();
        if (c.escape)
            pressKey(Qt::Key_Escape);
        else
            click(form->BitBtn3);
        EXPECT_TRUE(state().SoundOff);
        EXPECT_FALSE(form->dxTimer.Enabled());
        EXPECT_TRUE(form->pnMenu->isVisible());
        EXPECT_EQ(form->pnWinner->isVisible(), c.winnerStays);
    }
}

TEST_F(FrameLoopTest, EscapeUnderTheWinnerScreenShowsTheMenuBeneathIt)
{
    startMatch(QStringLiteral("0"));
    frame();
    pressKey(Qt::Key_Escape);
    QWidget *middle = form->childAt(300, 300);
    EXPECT_TRUE(middle == form->pnWinner || form->pnWinner->isAncestorOf(middle));
    // Only the strip right of the winner screen shows the menu.
    QWidget *right = form->childAt(700, 300);
    EXPECT_TRUE(right == form->pnMenu || form->pnMenu->isAncestorOf(right));

    click(form->BitBtn1); // "Рестарт": frames run on under the menu
    EXPECT_TRUE(form->dxTimer.Enabled());
    EXPECT_FALSE(form->pnWinner->isVisible());
    EXPECT_TRUE(form->pnMenu->isVisible());
}

TEST_F(FrameLoopTest, EscapeCountsOnlyWhileTheWindowItselfHasTheFocus)
{
    click(form->bbPlay); // the focus goes to "ОК"
    ASSERT_EQ(QApplication::focusWidget(), form->bbRun);
    QTest::keyClick(form->bbRun, Qt::Key_Escape);
    EXPECT_FALSE(state().SoundOff);
    click(form->BitBtn2); // hides the panel that held the focus: the window has it now
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(state().SoundOff);
}

TEST_F(FrameLoopTest, FrameDrawsTheArenaOnTheSurface)
{
    startMatch();
    frame();
    const QImage &surface = form->dxDraw->Surface();
    // The floor shows in the open middle; the blue fighter's frame lies at (64, 512).
    EXPECT_NE(surface.pixel(320, 300), qRgb(0, 0, 0));
    EXPECT_NE(surface.pixel(320, 300), qRgb(0, 255, 0));
}

} // namespace

namespace
{

TEST_F(FrameLoopTest, HumOnceStartedPlaysThroughEveryScreenAndButton)
{
    startMatch(QStringLiteral("0"));
    TWaveCollectionItem &hum = form->dxWave.Items.Find(QStringLiteral("POLE"));
    ASSERT_EQ(hum.PlayingCopyCount(), 1);
    frames(30); // the winner screen, the frames stopped
    click(form->BitBtn1);
    click(form->BitBtn3);
    pressKey(Qt::Key_Escape);
    click(form->bbOptions);
    form->Sound->SetChecked(false);
    click(form->bbSound);
    EXPECT_EQ(hum.PlayingCopyCount(), 1);
}

} // namespace
