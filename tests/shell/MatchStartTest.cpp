/*
 * Starts matches on the real form and checks what each start leaves behind: the sprites and their
 * order, the match state, the timer, the labels, the sounds and the panels on view. The tests act
 * through the fixture's startMatch, click, pressKey and frame, then read state(), errors and
 * soundsPlayed. Three of them make the start fail at different points, by a bad limit, the surface
 * or the sound device, and so pin down the order of its steps. Others start more than once in one
 * test, because state and sprites carry over from one start to the next.
 */
#include "core/Arena.h"
#include "core/Fighters.h"
#include "support/GameFixture.h"

namespace
{

using MatchStartTest = GameFixture;

// Keeps the order of the list, so one comparison checks number, kind and order of creation
// together.
std::vector<std::string> classesOf(const std::vector<TSprite *> &list)
{
    std::vector<std::string> names;
    for (TSprite *s : list)
        names.push_back(s->ClassName());
    return names;
}

// Children() holds the order of creation and DrawList() the order of painting. The floor is made
// last but painted first, and the bars end up over the fighters.
TEST_F(MatchStartTest, BuildsTheArenaInOrderAndDrawsFloorFightersThenBars)
{
    startMatch();
    const auto &made = form->dxEngine.Engine.Root().Children();
    EXPECT_EQ(classesOf(made),
              (std::vector<std::string>{"TSPole", "TSPole", "TSPole", "TSPole", "TGamerRed",
                                        "TGamerBlue", "TBackgroundSprite"}));
    // The right bar spans 597 to 661 and the bottom one 578 to 642, so both run past the edge of
    // the 640 by 620 surface.
    const struct {
        double x, y;
        int w, h;
    } bars[] = {{0, 0, 64, 640}, {597, 0, 64, 640}, {0, 0, 640, 64}, {0, 578, 640, 64}};
    for (int i = 0; i < 4; ++i) {
        // The unchecked cast relies on the first four children being the bars, as compared above.
        auto *bar = static_cast<TSPole *>(made[i]);
        EXPECT_EQ(bar->X, bars[i].x);
        EXPECT_EQ(bar->Y, bars[i].y);
        EXPECT_EQ(bar->Width, bars[i].w);
        EXPECT_EQ(bar->Height, bars[i].h);
        EXPECT_EQ(bar->AnimCount, 3);
        EXPECT_TRUE(bar->AnimLooped);
        EXPECT_DOUBLE_EQ(bar->AnimSpeed, 0.01);
    }
    const auto &drawn = form->dxEngine.Engine.Root().DrawList();
    // Stops the test here on a wrong size, since the indexes below would read outside a shorter
    // list.
    ASSERT_EQ(drawn.size(), 7u);
    EXPECT_EQ(drawn[0], made[6]);
    EXPECT_EQ(drawn[1], made[5]);
    EXPECT_EQ(drawn[2], made[4]);
    EXPECT_EQ(drawn[3], made[3]);
    EXPECT_EQ(drawn[6], made[0]);
    EXPECT_EQ(made[4]->X, 256);
    EXPECT_EQ(made[5]->Y, 512);
    EXPECT_TRUE(state().RedGuard && state().BlueGuard && !state().RedDead && !state().BlueDead);
    EXPECT_EQ(state().RedX, 256);
    EXPECT_EQ(state().BlueY, 512);
    EXPECT_EQ(state().FragLimit, 15);
    EXPECT_EQ(form->lbRedN->Caption(), "Player1");
    EXPECT_EQ(form->lbBlueN->Caption(), "Player2");
    EXPECT_TRUE(form->dxTimer.Enabled());
    EXPECT_FALSE(form->pnMenu->isVisible());
    // With the menu hidden, isVisible() would be false in any case; isVisibleTo() tells whether
    // the panel would show again along with the menu.
    EXPECT_FALSE(form->pnOptions->isVisibleTo(form->pnMenu));
    EXPECT_TRUE(errors.empty());
}

TEST_F(MatchStartTest, ASecondStartAddsAnotherArenaAndKeepsTheScore)
{
    startMatch();
    state().RedFrags = 3;
    state().RedShot = true;
    // Escape brings the menu back, from which the next match is started.
    pressKey(Qt::Key_Escape);
    ASSERT_TRUE(form->pnMenu->isVisible());
    startMatch(QStringLiteral("15"), false, true); // red unticked: it played once, it plays again
    // Seven sprites from each start. Had the unticked red been left out, there would be 13.
    EXPECT_EQ(form->dxEngine.Engine.Root().Children().size(), 14u);
    EXPECT_EQ(sprites("TGamerRed").size(), 2u);
    EXPECT_EQ(sprites("TBackgroundSprite").size(), 2u);
    EXPECT_EQ(state().RedFrags, 3);
    EXPECT_TRUE(state().RedShot);
    EXPECT_TRUE(state().RedPlays);
}

TEST_F(MatchStartTest, NoHumansGiveBarsAndFloorOnly)
{
    startMatch(QStringLiteral("15"), false, false);
    // Four bars and the floor: a side that does not play gets no fighter.
    EXPECT_EQ(form->dxEngine.Engine.Root().Children().size(), 5u);
    EXPECT_FALSE(state().RedPlays || state().BluePlays);
}

// The timer is switched on before the limit is read, while names, play flags and sprites come
// after it. The trailing space in "15 " is enough to make the number invalid.
TEST_F(MatchStartTest, BadFragLimitLeavesTheTimerOnAndNothingElseChanged)
{
    form->Edit1->SetText("Ann");
    startMatch(QStringLiteral("15 "));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "КРУГОБОЙ: '15 ' is not a valid integer value.");
    EXPECT_TRUE(form->dxTimer.Enabled());
    EXPECT_EQ(state().FragLimit, 0);
    EXPECT_EQ(state().RedName, "");
    EXPECT_FALSE(state().RedPlays);
    EXPECT_TRUE(form->pnOptions->isVisible());
    EXPECT_TRUE(form->dxEngine.Engine.Root().Children().empty());
    frame(); // frames run and do nothing: no surface yet
    EXPECT_TRUE(form->dxEngine.Engine.Root().Children().empty());

    // A leading dollar sign marks a hexadecimal number, so $F gives 15. The name typed before the
    // failed start is still in its box and is taken over now.
    startMatch(QStringLiteral("$F")); // corrected: the match starts
    EXPECT_EQ(state().FragLimit, 15);
    EXPECT_EQ(state().RedName, "Ann");
    EXPECT_EQ(sprites("TGamerRed").size(), 1u);
}

// The limit, the play flags and the closing of the options panel come before the surface set-up;
// hiding the menu and building the sprites come after it.
TEST_F(MatchStartTest, SurfaceFailureLeavesTheFirstSevenStepsDone)
{
    form->dxDraw->FailNextInitialize = true;
    startMatch(QStringLiteral("7"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(form->dxTimer.Enabled());
    EXPECT_EQ(state().FragLimit, 7);
    EXPECT_TRUE(state().RedPlays && state().BluePlays);
    EXPECT_FALSE(form->pnOptions->isVisibleTo(form->pnMenu));
    EXPECT_FALSE(form->dxDraw->Initialized());
    EXPECT_TRUE(form->pnMenu->isVisible());
    EXPECT_TRUE(form->dxEngine.Engine.Root().Children().empty());
}

// The start looks at SoundOff to decide about the device and clears it later, so one silent start
// does not by itself silence the next.
TEST_F(MatchStartTest, SoundOffAtTheStartLeavesTheDeviceAlone)
{
    state().SoundOff = true;
    startMatch();
    EXPECT_FALSE(form->dxSound.Initialized());
    EXPECT_FALSE(state().SoundOff) << "cleared after the surface set-up";
    EXPECT_TRUE(soundsPlayed.empty());
    pressKey(Qt::Key_Escape); // sets state().SoundOff again: the next start keeps the device closed
    startMatch();
    EXPECT_FALSE(form->dxSound.Initialized());
    // The sound panel confirmed with "Звуки" ticked clears SoundOff: the device opens.
    pressKey(Qt::Key_Escape);
    click(form->bbOptions);
    click(form->bbSound);
    startMatch();
    EXPECT_TRUE(form->dxSound.Initialized());
    // A single entry for three starts: the two silent ones never asked for the hum.
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"POLE"}));
}

} // namespace

namespace
{

// A machine whose sound device cannot be opened.
struct NoSoundDeviceTest : GameFixture {
    void SetUp() override
    {
        // Set ahead of the base SetUp, so the driver name is in place before the fixture does
        // anything.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        GameFixture::SetUp();
    }
    void TearDown() override
    {
        GameFixture::TearDown();
        // The variable belongs to the whole process; later tests need a driver that opens.
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
};

// The surface is set up before the sound device, and names and sprites follow both. A failed
// device therefore leaves a ready surface but an empty arena with the menu still up.
TEST_F(NoSoundDeviceTest, FailedDeviceStopsTheStartAfterTheSurfaceAndASilentStartWorks)
{
    startMatch(QStringLiteral("9"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "КРУГОБОЙ: DirectSound cannot be initialized.");
    EXPECT_TRUE(form->dxDraw->Initialized());
    EXPECT_FALSE(form->dxSound.Initialized());
    EXPECT_EQ(state().FragLimit, 9);
    EXPECT_EQ(form->lbRedN->Caption(), "") << "names not written";
    EXPECT_TRUE(form->dxEngine.Engine.Root().Children().empty());
    EXPECT_TRUE(form->pnMenu->isVisible());
    EXPECT_TRUE(soundsPlayed.empty());

    // Untick "Звуки", confirm, start again: the match runs silent.
    click(form->bbOptions);
    form->Sound->SetChecked(false);
    click(form->bbSound);
    startMatch(QStringLiteral("9"));
    // Still the one error from the first attempt; the silent start added none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(sprites("TGamerRed").size(), 1u);
    EXPECT_FALSE(form->pnMenu->isVisible());
    frame({isButton1});
    // The silent start left out POLE, yet a throw still asks for its own sound.
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"ATTACK"}));
    EXPECT_FALSE(form->dxSound.Initialized()) << "played into a closed device: silence";
}

} // namespace
