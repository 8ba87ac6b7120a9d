/*
 * Plays single frames with chosen input states and checks what a fighter does with them: step,
 * throw, respawn, pose. A test sets the flags in state() or the sprite's X by hand, runs frames,
 * then reads the flags, the disks, the captions and the sounds. The flags belong to a side rather
 * than to a fighter, so what one frame leaves in them decides what the next key press can do.
 */
#include "CoreFixture.h"
#include "core/Disks.h"
#include "core/Fighters.h"

namespace
{

constexpr int Left = isLeft, Right = isRight, Z = isButton1, Q = isButton1 + 1, E = isButton1 + 2;
constexpr int BlueLeft = isButton1 + 3, BlueThrow = isButton1 + 5;

using FighterTest = MatchFixture;

// One generator seeded with 0 and drawn over 576 places: every run respawns at
// the same places. (The fifth place tells 576 places from 575.)
TEST_F(FighterTest, RespawnsGoToTheSamePlacesEveryRun)
{
    std::vector<double> places;
    for (int i = 0; i < 8; ++i) {
        state().RedDead = true;
        state().RedShot = true; // its disk is out: the key only brings it back
        frame({Z});
        ASSERT_FALSE(state().RedDead);
        places.push_back(red->X);
    }
    // The list depends on the order of draws: one more draw from the same generator between two
    // respawns would shift what follows.
    EXPECT_EQ(places, (std::vector<double>{0, 18, 495, 116, 157, 386, 183, 93}));
}

TEST_F(FighterTest, WorkedFrameAliveWithEveryKeyDown)
{
    red->X = 100;
    // Drops the sounds of the start, so the list below holds those of this one frame.
    soundsPlayed.clear();
    frame({Left, Right, Z, Q, E});
    EXPECT_EQ(state().RedX, 100);
    // Left and Right cancel out: 100 - 2 + 2.
    EXPECT_EQ(red->X, 100);
    auto disks = sprites("TBulletRed");
    // Three throw keys give one disk, and it flies straight down, without the sideways -5 that Q
    // alone gives.
    ASSERT_EQ(disks.size(), 1u);
    auto *disk = static_cast<TBulletRed *>(disks[0]);
    EXPECT_EQ(disk->X, 100);
    EXPECT_EQ(disk->Y, 128);
    EXPECT_EQ(disk->VelocityX, 0);
    EXPECT_EQ(disk->VelocityY, 5);
    EXPECT_EQ(disk->AnimCount, 3);
    EXPECT_TRUE(disk->AnimLooped);
    EXPECT_TRUE(state().RedShot);
    EXPECT_FALSE(state().RedGuard);
    EXPECT_EQ(red->AnimCount, 2);
    EXPECT_EQ(soundsPlayed, (std::vector<QString>{"ATTACK"}));
}

TEST_F(FighterTest, WorkedFrameDeadFighterRespawnsOnQ)
{
    red->X = 100;
    state().RedDead = true;
    state().RedShot = false;
    state().BlueFrags = 4;
    frame({Q});
    auto disks = sprites("TBulletRed");
    ASSERT_EQ(disks.size(), 1u);
    auto *disk = static_cast<TBulletRed *>(disks[0]);
    // Still 100 in spite of the velocity of -5: a new disk is not moved in the frame that throws
    // it. The throw also comes before the respawn, which would otherwise start the disk at 0.
    EXPECT_EQ(disk->X, 100); // from the place of death
    EXPECT_EQ(disk->Y, 128);
    EXPECT_EQ(disk->VelocityX, -5);
    EXPECT_EQ(disk->VelocityY, 5);
    // The frag is counted when the dead side comes back, not at the kill.
    EXPECT_EQ(state().BlueFrags, 5);
    EXPECT_EQ(match->Display().lbBlue, "Фраги : 5");
    EXPECT_EQ(red->X, 0); // the first respawn place of the run
    EXPECT_FALSE(state().RedDead);
    EXPECT_TRUE(state().BloodClear);
    EXPECT_TRUE(state().RedGuard);
    EXPECT_TRUE(state().RedShot);
    EXPECT_EQ(red->AnimCount, 1);
}

// Left is handled before Right. Left takes 2 off, but an X below 32 is set to 30; Right adds 2,
// but an X above 550 is set to 552. So 31 with both keys goes to 30 and then 32, and 560 goes to
// 558 and then 552. Neither key checks the other's limit: 575 with Left gives 573.
TEST_F(FighterTest, SidewaysLimitsAreTestedBeforeEachMove)
{
    const struct {
        double from;
        std::initializer_list<int> keys;
        double to;
    } cases[] = {
        {32, {Left}, 30},        {33, {Left}, 31},          {31, {Left}, 30},
        {0, {Left}, 30},         {550, {Right}, 552},       {549, {Right}, 551},
        {551, {Right}, 552},     {575, {Left}, 573},        {31, {Left, Right}, 32},
        {10, {Left, Right}, 32}, {560, {Left, Right}, 552}, {100, {Left, Right}, 100},
    };
    for (const auto &c : cases) {
        red->X = c.from;
        frame(c.keys);
        EXPECT_EQ(red->X, c.to) << c.from;
    }
}

TEST_F(FighterTest, DeadFighterIgnoresMovesAndShowsItsFallenPose)
{
    red->X = 200;
    state().RedDead = true;
    frame({Left});
    EXPECT_EQ(red->X, 200);
    EXPECT_FALSE(state().RedGuard);
    EXPECT_FALSE(state().RedShot);
    EXPECT_EQ(red->AnimCount, 3);
    // Long enough for the three-frame pose to reach its last index, 2.
    frames(30);
    EXPECT_EQ(red->Frame(), 2);
}

TEST_F(FighterTest, PoseShowsTheDiskGoneAfterAboutAHundredMilliseconds)
{
    frame({Z}, 10);
    EXPECT_EQ(red->Frame(), 0);
    // Ten additions of 0.1 give 0.9999999999999999 in doubles, which still counts as frame 0.
    frames(9, {}, 10);
    EXPECT_EQ(red->Frame(), 0);
    frames(2, {}, 10); // ten steps of 0.1 fall a hair short of 1 in doubles
    EXPECT_EQ(red->Frame(), 1);
    frames(50, {}, 10);
    EXPECT_EQ(red->Frame(), 1) << "stops on its last frame";
}

// Coming back needs just the key, while a throw also needs RedShot clear. RedShot outlives the old
// disk here, so the Z of the last frame throws nothing.
TEST_F(FighterTest, ThrowKeyHeldAtTheKillRespawnsAtOnceWithoutThrowing)
{
    // Red throws and keeps Z down; a blue disk kills red in the same frame red's
    // disk is still out.
    frame({Z});
    state().RedDead = true; // the kill, as a blue disk's step leaves it
    frame({Z});
    EXPECT_FALSE(state().RedDead);
    EXPECT_EQ(state().BlueFrags, 1);
    EXPECT_EQ(match->Display().lbBlue, "Фраги : 1");
    EXPECT_EQ(sprites("TBulletRed").size(), 0u) << "the old disk ended: guard set by the respawn";
    EXPECT_TRUE(state().RedShot) << "not caught: red cannot throw again";
    frame({Z});
    EXPECT_EQ(sprites("TBulletRed").size(), 0u);
    EXPECT_FALSE(state().RedGuard);
}

TEST_F(FighterTest, TwoFightersOfOneSideShareItsFlagsAndRecord)
{
    startMatch(); // a second start: a second red fighter
    auto reds = sprites("TGamerRed");
    ASSERT_EQ(reds.size(), 2u);
    reds[0]->X = 100;
    reds[1]->X = 300;
    frame({Z, Left});
    EXPECT_EQ(reds[0]->X, 98);
    EXPECT_EQ(reds[1]->X, 298);
    // RedX is noted before the step, hence 300 and not 298, and the later fighter overwrites what
    // the earlier one wrote.
    EXPECT_EQ(state().RedX, 300) << "the later fighter's place";
    auto disks = sprites("TBulletRed");
    // The earlier fighter's throw sets the shared RedShot, which stops the later one in the same
    // frame.
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0]->X, 98) << "only the earlier one throws, from its own place";
}

TEST_F(FighterTest, BlueThrowsUpFromAboveItself)
{
    frame({BlueThrow, BlueLeft});
    auto disks = sprites("TBulletBlue");
    ASSERT_EQ(disks.size(), 1u);
    auto *disk = static_cast<TBulletBlue *>(disks[0]);
    // As with red's 98 above, the throw takes the place left by this frame's step.
    EXPECT_EQ(disk->X, 62);
    EXPECT_EQ(disk->Y, 448);
    EXPECT_EQ(disk->VelocityY, -5);
    EXPECT_TRUE(state().BlueShot);
}

} // namespace
