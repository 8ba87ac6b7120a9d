// Rules that look like mistakes and are the game's own: each is pinned here so
// that nobody "fixes" it by accident.
#include "CoreFixture.h"

#include <limits>

namespace
{

constexpr int Z = isButton1, BlueThrow = isButton1 + 5;

using RulesTest = MatchFixture;

// Red's disk is out (thrown and standing still) with its centre at (cx, cy).
TBulletRed *redDiskAt(RulesTest &, TBulletRed *disk, double cx, double cy)
{
    disk->X = cx - 32;
    disk->Y = cy - 32;
    disk->VelocityX = 0;
    disk->VelocityY = 0;
    return disk;
}

TEST_F(RulesTest, DiskCentreOnTheBoxEdgeIsCaught)
{
    // Red's box is (256, 64) to (320, 128), its edges included.
    const struct {
        double cx, cy;
        bool caught;
    } cases[] = {
        {256, 96, true},    {320, 96, true},    {288, 64, true},
        {288, 128, true},   {320, 128, true},   {255.5, 96, false},
        {320.5, 96, false}, {288, 63.5, false}, {288, 128.5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
        SetUp();
        frame({Z});
        ASSERT_TRUE(state().RedShot);
        redDiskAt(*this, only<TBulletRed>("TBulletRed"), c.cx, c.cy);
        frame();
        EXPECT_EQ(state().RedGuard, c.caught);
        EXPECT_EQ(state().RedShot, !c.caught);
        EXPECT_EQ(sprites("TBulletRed").empty(), c.caught);
    }
}

TEST_F(RulesTest, FragCountPastTheLimitNeverWins)
{
    startMatch(QStringLiteral("1")); // state().FragLimit 1 from the second start on
    state().RedFrags = 2;
    state().BlueFrags = 3;
    frames(5);
    EXPECT_FALSE(match->Display().winnerShown);
    EXPECT_TRUE(match->Display().timerOn);
    state().RedFrags = 1;
    frame();
    EXPECT_TRUE(match->Display().winnerShown);
    EXPECT_EQ(match->Display().bannerCaption, "Крассный !!!");
}

TEST_F(RulesTest, NegativeLimitIsNeverReached)
{
    startMatch(QStringLiteral("-1"));
    state().RedFrags = state().BlueFrags = 0;
    state().BlueDead = true;
    frames(100, {isButton1 + 5}); // blue comes back once: red scores upwards, away from -1
    EXPECT_EQ(state().RedFrags, 1);
    EXPECT_FALSE(match->Display().winnerShown);
}

TEST_F(RulesTest, FragCountWrapsAsA32BitNumber)
{
    state().RedFrags = std::numeric_limits<std::int32_t>::max();
    state().BlueDead = true;
    frame({BlueThrow}); // blue comes back: red scores
    EXPECT_EQ(state().RedFrags, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(match->Display().lbRed, "Фраги : -2147483648");
}

TEST_F(RulesTest, EveryStartKeepsTheEarlierArena)
{
    const size_t first = match->Engine().Root().Children().size();
    startMatch();
    EXPECT_EQ(match->Engine().Root().Children().size(), 2 * first);
    EXPECT_TRUE(state().RedPlays);
    startMatch(QStringLiteral("15"), false, false); // nobody ticked: the sides still play
    EXPECT_TRUE(state().RedPlays);
    EXPECT_TRUE(state().BluePlays);
    EXPECT_EQ(sprites("TGamerRed").size(), 3u);
}

} // namespace
