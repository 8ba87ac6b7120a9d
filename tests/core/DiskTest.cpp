#include "CoreFixture.h"
#include "core/Disks.h"
#include "core/Fighters.h"

#include <limits>

namespace
{

constexpr int Z = isButton1;

struct DiskTest : MatchFixture {
    // Red throws straight down from where it stands; returns the disk.
    TBulletRed *throwRed()
    {
        frame({Z});
        return only<TBulletRed>("TBulletRed");
    }
    // Runs frames until the disk has taken `step` steps (the throw frame is step 0).
    void toStep(int step, int &done)
    {
        for (; done < step; ++done)
            frame();
    }
};

TEST_F(DiskTest, StraightThrowSparksAtTheBottomAndIsCaughtOnItsWayBack)
{
    TBulletRed *disk = throwRed();
    EXPECT_EQ(disk->Y, 128);
    int step = 0;
    toStep(85, step);
    EXPECT_EQ(disk->VelocityY, 5);
    soundsPlayed.clear();
    toStep(86, step);
    EXPECT_EQ(disk->Y, 558);
    EXPECT_EQ(disk->VelocityY, -5);
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"ISKRA"}));
    toStep(178, step);
    EXPECT_TRUE(state().RedShot);
    ASSERT_EQ(sprites("TBulletRed").size(), 1u);
    EXPECT_EQ(disk->Y, 98);
    toStep(179, step); // Y 93, centre 125: inside red's box
    EXPECT_TRUE(state().RedGuard);
    EXPECT_FALSE(state().RedShot);
    EXPECT_TRUE(sprites("TBulletRed").empty());
}

TEST_F(DiskTest, GuardingEnemyBlocksAndTheDiskComesHome)
{
    red->X = 64;
    TBulletRed *disk = throwRed();
    int step = 0;
    toStep(70, step);
    soundsPlayed.clear();
    toStep(71, step);
    EXPECT_EQ(disk->Y, 483);
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"BLOCK"}));
    EXPECT_EQ(disk->VelocityX, 0);
    EXPECT_EQ(disk->VelocityY, -5);
    EXPECT_FALSE(state().BlueDead);
    toStep(148, step);
    EXPECT_EQ(sprites("TBulletRed").size(), 1u);
    toStep(149, step);
    EXPECT_TRUE(sprites("TBulletRed").empty());
    EXPECT_TRUE(state().RedGuard);
}

TEST_F(DiskTest, OpenEnemyIsKilledWithABloodMark)
{
    red->X = 64;
    TBulletRed *disk = throwRed();
    state().BlueGuard = false; // blue holds no guard
    int step = 0;
    toStep(70, step);
    soundsPlayed.clear();
    toStep(71, step);
    EXPECT_TRUE(state().BlueDead);
    EXPECT_FALSE(state().BloodClear);
    EXPECT_EQ(disk->VelocityX, 0);
    EXPECT_EQ(disk->VelocityY, -15);
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"Death"}));
    auto *blood = only<TBlood>("TBlood");
    ASSERT_NE(blood, nullptr);
    EXPECT_EQ(blood->X, 64);
    EXPECT_EQ(blood->Y, 512);
    EXPECT_EQ(blood->Width, 64);
    toStep(96, step);
    EXPECT_EQ(sprites("TBulletRed").size(), 1u);
    toStep(97, step);
    EXPECT_TRUE(sprites("TBulletRed").empty());

    // Blue comes back on its throw key: red scores, the blood goes at once.
    frame({isButton1 + 5});
    EXPECT_EQ(state().RedFrags, 1);
    EXPECT_EQ(match->Display().lbRed, "Фраги : 1");
    EXPECT_EQ(blue->X, 0);
    EXPECT_TRUE(sprites("TBlood").empty());
}

TEST_F(DiskTest, SoundOffSilencesOnlyTheDeath)
{
    red->X = 64;
    TBulletRed *disk = throwRed();
    state().BlueGuard = false;
    state().SoundOff = true;
    int step = 0;
    soundsPlayed.clear();
    toStep(71, step);
    EXPECT_TRUE(state().BlueDead);
    EXPECT_TRUE(soundsPlayed.empty());
    disk->Y = 2;
    disk->VelocityY = -15;
    frame();
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"ISKRA"}));
}

TEST_F(DiskTest, AbsentSideLiesAtTheCornerAndIsKilledThere)
{
    delete blue; // as if blue had never played
    state().BlueX = state().BlueY = 0;
    state().BlueGuard = state().BlueDead = false;
    TBulletRed *disk = throwRed();
    disk->X = 0;
    disk->Y = 0;
    disk->VelocityX = -5;
    disk->VelocityY = -5; // centre (27, 27) after the move: inside (0,0)-(64,64)
    frame();
    EXPECT_TRUE(state().BlueDead);
    auto *blood = only<TBlood>("TBlood");
    ASSERT_NE(blood, nullptr);
    EXPECT_EQ(blood->X, 0);
    EXPECT_EQ(blood->Y, 0);
    EXPECT_EQ(disk->VelocityX, -15); // negated by both edges, then tripled back
}

TEST_F(DiskTest, TwiceTripledDiskIsStillCaught)
{
    TBulletRed *disk = throwRed();
    frame();
    disk->VelocityY = -45;
    disk->Y = 64 + 32 + 45 * 3 + 7; // heading home at 45 pixels a frame
    for (int i = 0; i < 6 && !sprites("TBulletRed").empty(); ++i)
        frame();
    EXPECT_TRUE(sprites("TBulletRed").empty());
    EXPECT_TRUE(state().RedGuard);
}

TEST(DiskVelocity, HeldAtTheSigned32BitRange)
{
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(TripledBackVelocity(5), -15);
    EXPECT_EQ(TripledBackVelocity(-15), 45);
    EXPECT_EQ(TripledBackVelocity(1'000'000'000), min);
    EXPECT_EQ(TripledBackVelocity(-1'000'000'000), max);
    EXPECT_EQ(NegatedVelocity(min), max);
    EXPECT_EQ(NegatedVelocity(max), -max);
}

} // namespace
