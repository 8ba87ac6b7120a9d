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

// A straight throw from above blue meets blue's box at its 71st step: a guard
// sends it back as it came, an open blue dies and the disk goes back three
// times as fast. Either way it is home again and caught.
TEST_F(DiskTest, EnemyBoxBlocksWhenGuardedAndKillsWhenOpen)
{
    const struct {
        const char *name;
        bool blueGuard;
        const char *sound;
        std::int32_t velocityYAfter;
        bool blueDead;
        int caughtAtStep;
    } kCases[] = {
        {"guarded: blocked", true, "BLOCK", -5, false, 149},
        {"open: killed", false, "Death", -15, true, 97},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a fresh match for each case
        red->X = 64;
        TBulletRed *disk = throwRed();
        state().BlueGuard = c.blueGuard;
        state().BloodClear = true; // as a respawn leaves it: a kill must clear it
        int step = 0;
        toStep(70, step);
        soundsPlayed.clear();
        toStep(71, step);
        EXPECT_EQ(soundsPlayed, (std::vector<QString>{c.sound}));
        EXPECT_EQ(disk->VelocityX, 0);
        EXPECT_EQ(disk->VelocityY, c.velocityYAfter);
        EXPECT_EQ(state().BlueDead, c.blueDead);
        EXPECT_EQ(sprites("TBlood").size(), c.blueDead ? 1u : 0u);
        toStep(c.caughtAtStep - 1, step);
        EXPECT_EQ(sprites("TBulletRed").size(), 1u);
        toStep(c.caughtAtStep, step);
        EXPECT_TRUE(sprites("TBulletRed").empty());
        EXPECT_TRUE(state().RedGuard);
    }
}

TEST_F(DiskTest, KillLeavesABloodMarkUntilTheDeadComesBack)
{
    red->X = 64;
    throwRed();
    state().BlueGuard = false;
    state().BloodClear = true; // left set by an earlier respawn
    int step = 0;
    toStep(71, step);
    ASSERT_TRUE(state().BlueDead);
    EXPECT_FALSE(state().BloodClear) << "the kill clears it, or the new mark goes at once";
    auto *blood = only<TBlood>("TBlood");
    ASSERT_NE(blood, nullptr);
    EXPECT_EQ(blood->X, 64);
    EXPECT_EQ(blood->Y, 512);
    EXPECT_EQ(blood->Width, 64);
    frames(20);
    EXPECT_EQ(sprites("TBlood").size(), 1u) << "the mark stays while blue lies dead";

    // Blue comes back on its throw key: red scores, the blood goes at once.
    frame({isButton1 + 5});
    EXPECT_EQ(state().RedFrags, 1);
    EXPECT_EQ(match->Display().lbRed, "Фраги : 1");
    EXPECT_EQ(blue->X, 0) << "the first respawn place of the run";
    EXPECT_TRUE(sprites("TBlood").empty());
}

// With the match's sounds off, throws and deaths are silent; sparks and blocks
// are heard all the same.
TEST_F(DiskTest, SoundOffSilencesTheThrowAndTheDeathOnly)
{
    red->X = 64;
    state().BlueGuard = false;
    state().SoundOff = true;
    soundsPlayed.clear();
    TBulletRed *disk = throwRed();
    EXPECT_TRUE(soundsPlayed.empty()) << "the throw";
    int step = 0;
    toStep(71, step);
    EXPECT_TRUE(state().BlueDead);
    EXPECT_TRUE(soundsPlayed.empty()) << "the death";
    disk->Y = 2;
    disk->VelocityY = -15;
    frame();
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"ISKRA"}));

    // Blue back, guarding: red's next disk is blocked, and the block is heard.
    SetUp();
    state().SoundOff = true;
    red->X = 64;
    throwRed();
    step = 0;
    soundsPlayed.clear();
    toStep(71, step);
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"BLOCK"}));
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
