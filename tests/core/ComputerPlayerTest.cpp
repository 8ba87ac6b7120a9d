#include "core/ComputerPlayer.h"
#include "CoreFixture.h"
#include "core/ComputerForesight.h"
#include "core/Disks.h"
#include "core/Fighters.h"

#include <deque>
#include <functional>
#include <set>

namespace
{

// A match whose sides the computer may steer, and a hand to set up a scene.
struct ComputerTest : CoreFixture {
    using CoreFixture::match;
    using CoreFixture::sprites;
    using CoreFixture::state;
    void start(bool redComputer, bool blueComputer, std::uint64_t seed, const char *limit = "15",
               ComputerLevel level = ComputerLevel::Classic)
    {
        MatchSettings settings{QString::fromLatin1(limit),
                               QStringLiteral("Player1"),
                               QStringLiteral("Player2"),
                               true,
                               true,
                               redComputer,
                               blueComputer,
                               seed};
        settings.redLevel = settings.blueLevel = level;
        match->StartMatch(settings);
        // Of two fighters of a side (a second start), the newer one.
        red = static_cast<TGamerRed *>(sprites("TGamerRed").back());
        blue = static_cast<TGamerBlue *>(sprites("TGamerBlue").back());
    }
    void place(bool redSide, double x)
    {
        (redSide ? static_cast<TImageSprite *>(red) : blue)->X = x;
        (redSide ? state().RedX : state().BlueX) = x;
    }
    // A disk in flight, its owner open.
    TBullet *disk(bool redOwner, double x, double y, int vx, int vy)
    {
        TBullet *d = redOwner ? static_cast<TBullet *>(new TBulletRed(&match->Engine().Root()))
                              : new TBulletBlue(&match->Engine().Root());
        d->X = x;
        d->Y = y;
        d->VelocityX = vx;
        d->VelocityY = vy;
        (redOwner ? state().RedShot : state().BlueShot) = true;
        (redOwner ? state().RedGuard : state().BlueGuard) = false;
        return d;
    }
    TGamerRed *red = nullptr;
    TGamerBlue *blue = nullptr;
};

bool anyThrow(const TDXInputStates &states, bool red)
{
    const int first = red ? isButton1 : isButton1 + 5;
    return states.test(first) || states.test(first + 1) || states.test(first + 2);
}

// Red stays alive until the blue disk has gone past its line and come back down.
bool redLivesTillBluesDiskIsPastTwice(ComputerTest &t, bool &done)
{
    if (t.state().RedDead)
        return false;
    auto disks = t.sprites("TBulletBlue");
    const auto *d = disks.empty() ? nullptr : static_cast<TBullet *>(disks.front());
    done = d && d->VelocityY > 0 && d->Y > 130;
    return true;
}

// A scene, the frames that follow it, and what must hold over them. Each runs
// with ten seeds; the computer makes mistakes on purpose, but rarely.
struct Situation {
    const char *name;
    bool computerRed;
    std::function<void(ComputerTest &)> setUp;
    int frames;
    // Called after every frame; false: the situation went wrong. `done`: it went right.
    std::function<bool(ComputerTest &, bool &done)> check;
    std::vector<ComputerLevel> levels = {ComputerLevel::Classic};
};

const Situation kSituations[] = {
    {"an enemy disk comes while it holds its disk: the guard stays up", false,
     [](ComputerTest &t) {
         t.place(false, 256);
         t.place(true, 256);
         t.disk(true, 256, 250, 0, 5); // straight at blue's box
     },
     80,
     [](ComputerTest &t, bool &done) {
         if (t.state().BlueDead || !t.state().BlueGuard || anyThrow(t.match->States(), false))
             return false;
         auto disks = t.sprites("TBulletRed");
         done = !disks.empty() && static_cast<TBullet *>(disks.front())->VelocityY < 0;
         return true;
     }},
    {"its disk is out and an enemy disk comes: it steps out of the box", false,
     [](ComputerTest &t) {
         t.place(false, 256);
         t.place(true, 300);
         t.disk(false, 520, 300, 0, -5); // its own, far off on the way up
         t.disk(true, 256, 150, 0, 5);   // straight at blue's box
     },
     120,
     [](ComputerTest &t, bool &done) {
         if (t.state().BlueDead)
             return false;
         auto disks = t.sprites("TBulletRed");
         done = !disks.empty() && static_cast<TBullet *>(disks.front())->Y >= 556; // gone past
         return true;
     }},
    {"a blue disk comes straight up beside red's own: red steps clear by more than it stops short",
     true,
     [](ComputerTest &t) {
         t.place(true, 70);
         t.place(false, 300);
         t.disk(true, 70, 300, 0, 5);   // its own, back at 70 in a while
         t.disk(false, 64, 400, 0, -5); // centre at 96, just inside red's box
     },
     150,
     redLivesTillBluesDiskIsPastTwice,
     {ComputerLevel::Strong}},
    {"red's disk is out and a blue disk comes off the wall: it steps out of the box", true,
     [](ComputerTest &t) {
         t.place(true, 240);
         t.place(false, 100);
         t.disk(true, 40, 300, 0, 5);    // its own, far off on the way down
         t.disk(false, 60, 380, -5, -5); // off the left wall into red's box
     },
     150, redLivesTillBluesDiskIsPastTwice},
    {"its own disk comes back off the wall: it walks under it and catches it", false,
     [](ComputerTest &t) {
         t.place(false, 100);
         t.place(true, 256);
         t.disk(false, 300, 200, 5, 5); // sparks off the right wall, then the bottom
     },
     600,
     [](ComputerTest &t, bool &done) {
         if (t.state().BlueDead)
             return false;
         done = t.state().BlueGuard && !t.state().BlueShot && t.sprites("TBulletBlue").empty();
         return true;
     }},
    {"red's own disk comes back: it walks under it and catches it", true,
     [](ComputerTest &t) {
         t.place(true, 450);
         t.place(false, 256);
         t.disk(true, 120, 400, -5, -5);
     },
     600,
     [](ComputerTest &t, bool &done) {
         if (t.state().RedDead)
             return false;
         done = t.state().RedGuard && !t.state().RedShot && t.sprites("TBulletRed").empty();
         return true;
     }},
    {"the enemy is open and lined up: it throws, and the throw kills", false,
     [](ComputerTest &t) {
         t.place(false, 256);
         t.place(true, 256);
         t.disk(true, 500, 470, 0, -5); // red's disk, out of red's reach for a while
     },
     200,
     [](ComputerTest &t, bool &done) {
         done = t.state().RedDead;
         return !t.state().BlueDead;
     }},
    {"blue is open and lined up: red throws, and the throw kills", true,
     [](ComputerTest &t) {
         t.place(true, 256);
         t.place(false, 256);
         t.disk(false, 40, 110, 0, 5); // blue's disk, out of blue's reach for a while
     },
     200,
     [](ComputerTest &t, bool &done) {
         done = t.state().BlueDead;
         return !t.state().RedDead;
     }},
    {"a guarding blue does not step onto a red disk beside its box by the wall",
     false,
     [](ComputerTest &t) {
         t.place(false, 56);
         t.place(true, 94);
         t.disk(true, 94, 548, 0, 5); // red's, going down past blue's right edge
     },
     300,
     [](ComputerTest &t, bool &done) {
         auto disks = t.sprites("TBulletRed");
         if (t.state().BlueDead || disks.empty())
             return false;
         const auto *d = static_cast<TBullet *>(disks.front());
         done = d->Y < 400; // it left the wall for red's line
         return true;
     },
     {ComputerLevel::Strong}},
    {"its disk too fast to catch and blue's out of blue's reach: red walks under blue's",
     true,
     [](ComputerTest &t) {
         t.place(true, 356);
         t.place(false, 31);
         t.disk(true, 376, 258, 135, -135);
         t.disk(false, 78, 188, 0, 5); // misses blue's box, comes back up at 78
     },
     400,
     [](ComputerTest &t, bool &done) {
         done = t.state().RedDead; // the only way it gets its disk back
         return true;
     },
     {ComputerLevel::Strong}},
    {"red stands open at the wall, its disk too fast to come back: blue throws and kills",
     false,
     [](ComputerTest &t) {
         t.place(false, 223);
         t.place(true, 40);
         t.disk(true, 256, 518, 0, 405); // through blue's line just right of its box
     },
     1500,
     [](ComputerTest &t, bool &done) {
         done = t.state().RedDead;
         return !t.state().BlueDead;
     },
     {ComputerLevel::Normal}},
};

TEST_F(ComputerTest, SituationsOverTheFramesThatFollow)
{
    for (const Situation &situation : kSituations)
        for (ComputerLevel level : situation.levels) {
            int succeeded = 0;
            std::vector<int> failedSeeds;
            for (std::uint64_t seed = 1; seed <= 10; ++seed) {
                SetUp();
                start(situation.computerRed, !situation.computerRed, seed, "15", level);
                situation.setUp(*this);
                bool done = false, held = true;
                for (int f = 0; f < situation.frames && held && !done; ++f) {
                    frame();
                    // Only its own side's states, and only what the scene allows.
                    const TDXInputStates others =
                        match->States() & ~OwnStateSet(SideOf(situation.computerRed));
                    held = others.none() && situation.check(*this, done);
                }
                if (held && done)
                    ++succeeded;
                else
                    failedSeeds.push_back(int(seed));
            }
            EXPECT_GE(succeeded, 8)
                << situation.name << "; level " << int(level) << ", failed with seeds "
                << testing::PrintToString(failedSeeds);
        }
}

TEST_F(ComputerTest, ItsSidesKeysCountForNothingAndTheOtherSidesDo)
{
    start(true, false, 1);
    frame({isLeft, isRight, isButton1, isButton1 + 3});
    EXPECT_FALSE(match->States().test(isLeft) || match->States().test(isButton1));
    EXPECT_TRUE(match->States().test(isButton1 + 3));
    EXPECT_TRUE(sprites("TBulletRed").empty()); // it takes a moment before it acts
    EXPECT_EQ(blue->X, 62);

    // A start without the box gives the keys back.
    match->StartMatch({QStringLiteral("15"), QStringLiteral("a"), QStringLiteral("b"), true, true});
    EXPECT_FALSE(match->Computer(true).has_value());
    frame({isButton1});
    // Z again: the first red fighter throws (the second finds the disk out).
    EXPECT_EQ(sprites("TBulletRed").size(), 1u);
}

// Two disks that fly together, one over the other, reach each fighter's box in
// the same frames: standing under its own, a computer would meet the enemy's as
// well, so both kept out of the way and the match stood still for good. After
// dodging a while one of them goes for its disk: it catches it (and blocks the
// other) or is killed, whichever disk the rules take first.
TEST_F(ComputerTest, TwoDisksFlyingTogetherDoNotStopTheMatch)
{
    for (bool redDiskFirst : {true, false}) {
        std::vector<int> stuckSeeds;
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            SetUp();
            start(true, true, seed);
            place(true, 498);
            place(false, 510);
            for (bool redOwner : {redDiskFirst, !redDiskFirst})
                disk(redOwner, 542, 300, 0, 5);
            bool moved = false;
            for (int f = 0; f < 1200 && !moved; ++f) {
                match->Frame({}, 10, nullptr);
                moved =
                    state().RedDead || state().BlueDead || !state().RedShot || !state().BlueShot;
            }
            if (!moved)
                stuckSeeds.push_back(int(seed));
        }
        EXPECT_TRUE(stuckSeeds.empty())
            << (redDiskFirst ? "red" : "blue") << " disk made first; stuck with seeds "
            << testing::PrintToString(stuckSeeds);
    }
}

// States the rules allow in which a computer without a way out holds the match
// still for ever. Two computers of one level play on from each, to two frags.
struct Stall {
    const char *name;
    std::function<void(ComputerTest &, ComputerLevel, std::uint64_t seed)> setUp;
};

const Stall kStalls[] = {
    {"red's disk was out when the match was left: the next starts with none to throw",
     [](ComputerTest &t, ComputerLevel level, std::uint64_t seed) {
         t.disk(true, 300, 300, 5, 5);
         t.match->Escape();
         t.start(true, true, seed, "2", level); // Guard set: the old disk ends, Shot stays
     }},
    {"a blue disk caught in red's guarding box, sent back every frame",
     [](ComputerTest &t, ComputerLevel, std::uint64_t) {
         t.place(true, 256);
         t.disk(false, 258, 68, 5, 0); // its centre inside red's box at either step
     }},
    {"red's disk after three kills: 135 pixels a frame, too fast to catch",
     [](ComputerTest &t, ComputerLevel, std::uint64_t) { t.disk(true, 300, 300, 135, -135); }},
    {"blue stands beyond the walking limit, where only a respawn puts a fighter",
     [](ComputerTest &t, ComputerLevel, std::uint64_t) { t.place(false, 575); }},
    {"two disks fly together, one over the other, into both boxes",
     [](ComputerTest &t, ComputerLevel, std::uint64_t) {
         t.place(true, 498);
         t.place(false, 510);
         t.disk(true, 542, 300, 0, 5);
         t.disk(false, 542, 300, 0, 5);
     }},
};

TEST_F(ComputerTest, EveryLevelTakesTheWayOutOfAStillStateToTheBanner)
{
    for (const Stall &stall : kStalls)
        for (ComputerLevel level :
             {ComputerLevel::Easy, ComputerLevel::Normal, ComputerLevel::Strong}) {
            std::vector<int> unfinished;
            for (std::uint64_t seed = 1; seed <= 4; ++seed) {
                SetUp();
                start(true, true, seed, "2", level);
                stall.setUp(*this, level, seed);
                for (int f = 0; f < 100000 && !match->Display().winnerShown; ++f)
                    match->Frame({}, 10, nullptr);
                if (!match->Display().winnerShown)
                    unfinished.push_back(int(seed));
            }
            EXPECT_TRUE(unfinished.empty())
                << stall.name << "; level " << int(level) << ", no banner with seeds "
                << testing::PrintToString(unfinished);
        }
}

// A red player who never throws and steps out of the way of every blue disk
// whose line comes over its box, as it saw the disk 200 ms ago, then walks back
// to its place: a person keeping clear of a computer that cannot catch it out.
class Dodger
{
  public:
    explicit Dodger(double home) : home_(home) {}
    TDXInputStates Keys(const ComputerView &view)
    {
        seen_.push_back(view.disks);
        if (seen_.size() > 21)
            seen_.pop_front();
        double target = home_;
        for (double away : {0.0, 80.0, 160.0, 240.0})
            if (!comesOver(home_ + away, view)) {
                target = home_ + away;
                break;
            }
        TDXInputStates keys;
        if (view.red.x < target - 2)
            keys.set(isRight);
        if (view.red.x > target + 2)
            keys.set(isLeft);
        return keys;
    }

  private:
    // A blue disk, as seen then, next comes into red's line over a box at `x`.
    bool comesOver(double x, const ComputerView &view) const
    {
        for (const ComputerDisk &seen : seen_.front()) {
            if (seen.red)
                continue;
            ai::Flying d{seen.x, seen.y, seen.vx, seen.vy};
            bool wasIn = ai::inLine(d.y + ai::kCentre, view.red.y);
            for (int k = 0; k < 200; ++k) {
                ai::fly(d, view.width - ai::kBox, view.height - ai::kBox);
                const bool in = ai::inLine(d.y + ai::kCentre, view.red.y);
                if (in && !wasIn)
                    return ai::within(d.x + ai::kCentre, x - 8, ai::kBox + 16);
                wasIn = in;
            }
        }
        return false;
    }
    double home_;
    std::deque<std::vector<ComputerDisk>> seen_;
};

// Red's disk, tripled by kills to 45 pixels a frame, is caught in the left wall:
// it turns back every frame and flies up and down in the wall, where no box can
// stand. Red can never have it back and stands open for good. A computer that
// counts on red catching it (it passes a few pixels from red's box) sees no
// throw that could kill, and only now and then throws straight into red's box
// from under it, which red sees coming every time.
TEST_F(ComputerTest, AnEnemyWhoseDiskIsCaughtInTheWallIsOpenForGood)
{
    for (ComputerLevel level :
         {ComputerLevel::Easy, ComputerLevel::Normal, ComputerLevel::Strong}) {
        std::vector<int> survived;
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            SetUp();
            start(false, true, seed, "15", level);
            place(true, 32);
            place(false, 32); // under red, its disk in hand
            disk(true, -4, 248, -45, 45);
            Dodger dodger(32);
            for (int f = 0; f < 20000 && !state().RedDead; ++f) {
                match->Frame(dodger.Keys(match->View()), 10, nullptr);
                ASSERT_FALSE(state().BlueDead);
            }
            if (!state().RedDead)
                survived.push_back(int(seed));
        }
        EXPECT_LE(survived.size(), 2u) << "level " << int(level) << ", red lives with seeds "
                                       << testing::PrintToString(survived);
    }
}

// Frags until the banner, with the frames between a kill and the getting up.
struct Played {
    bool banner = false;
    std::vector<int> framesDown;
    std::uint64_t checksum = 0;
};

Played playToBanner(ComputerTest &t, std::uint64_t seed, int frameCap,
                    ComputerLevel level = ComputerLevel::Classic)
{
    Played p;
    t.start(true, true, seed, "5", level);
    int downSince[2] = {-1, -1};
    for (int f = 0; f < frameCap && !t.match->Display().winnerShown; ++f) {
        t.match->Frame({}, 10, nullptr);
        const bool dead[2] = {t.state().RedDead, t.state().BlueDead};
        for (int side = 0; side < 2; ++side) {
            if (dead[side] && downSince[side] < 0)
                downSince[side] = f;
            if (!dead[side] && downSince[side] >= 0) {
                p.framesDown.push_back(f - downSince[side]);
                downSince[side] = -1;
            }
        }
    }
    p.banner = t.match->Display().winnerShown;
    p.checksum = t.match->Save().Checksum();
    return p;
}

TEST_F(ComputerTest, TwoComputersPlayToTheBannerGettingUpAtOnceOrLater)
{
    std::vector<int> framesDown;
    for (std::uint64_t seed : {11, 12, 13}) {
        SetUp();
        const Played p = playToBanner(*this, seed, 200000);
        EXPECT_TRUE(p.banner) << "seed " << seed;
        EXPECT_TRUE(state().RedFrags == 5 || state().BlueFrags == 5);
        framesDown.insert(framesDown.end(), p.framesDown.begin(), p.framesDown.end());
    }
    // Getting up: at once (reaction only, under 0.3 s) and after lying a while.
    const auto quick =
        std::count_if(framesDown.begin(), framesDown.end(), [](int f) { return f < 30; });
    EXPECT_GT(quick, 0);
    EXPECT_LT(quick, std::ptrdiff_t(framesDown.size()));
}

// Two strong computers keep out of each other's disks so well that in these
// matches nobody fell for good: after a while without a fall each goes for its
// own disk whatever comes.
TEST_F(ComputerTest, TwoStrongComputersThatKeepClearOfEachOtherStillReachTheBanner)
{
    for (std::uint64_t seed : {5, 6, 12}) {
        SetUp();
        EXPECT_TRUE(playToBanner(*this, seed, 100000, ComputerLevel::Strong).banner)
            << "seed " << seed;
    }
}

TEST_F(ComputerTest, SameSeedSamePlayAnotherSeedAnotherPlay)
{
    auto run = [this](std::uint64_t seed) {
        SetUp();
        start(true, true, seed);
        for (int f = 0; f < 3000; ++f)
            match->Frame({}, 7 + f % 5, nullptr); // the lag varies, as it does live
        return match->Save().Checksum();
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

TEST_F(ComputerTest, ARestoredMatchPlaysOnAsTheOriginal)
{
    // The levels remember more (what they have taken in and what not yet).
    for (ComputerLevel level : {ComputerLevel::Easy, ComputerLevel::Strong}) {
        SetUp();
        start(true, true, 3, "15", level);
        frames(700);
        const Snapshot saved = match->Save();
        ASSERT_EQ(saved.blueComputer->Level(), level);
        frames(900);
        const std::uint64_t original = match->Save().Checksum();
        match->Restore(saved);
        EXPECT_EQ(match->Save(), saved);
        frames(900);
        EXPECT_EQ(match->Save().Checksum(), original) << int(level);
    }

    SetUp();
    start(true, true, 3);
    frames(700);
    const Snapshot saved = match->Save();
    ASSERT_TRUE(saved.redComputer && saved.blueComputer);
    frames(900);
    const std::uint64_t original = match->Save().Checksum();

    match->Restore(saved);
    EXPECT_EQ(match->Save(), saved);
    frames(900);
    EXPECT_EQ(match->Save().Checksum(), original);

    // The computer's memory is part of the sum: the same match with another
    // computer differs.
    Snapshot other = saved;
    other.blueComputer = ComputerPlayer(false, 99);
    EXPECT_NE(other.Checksum(), saved.Checksum());
    // So is its level, even before it has played a frame.
    Snapshot classic = saved, strong = saved;
    classic.blueComputer = ComputerPlayer(false, 99);
    strong.blueComputer = ComputerPlayer(false, 99, ComputerLevel::Strong);
    EXPECT_NE(classic.Checksum(), strong.Checksum());
    other.blueComputer.reset();
    EXPECT_NE(other.Checksum(), saved.Checksum());
}

// A computer read back from its bytes is the computer that wrote them, at every
// level; bytes it could not have written are refused.
TEST_F(ComputerTest, ReadsBackFromItsBytesAndRefusesOthers)
{
    for (ComputerLevel level :
         {ComputerLevel::Classic, ComputerLevel::Easy, ComputerLevel::Strong}) {
        SetUp();
        start(true, true, 3, "15", level);
        frames(900);
        const ComputerPlayer played = *match->Save().blueComputer;
        std::vector<std::uint8_t> bytes;
        played.Serialize(bytes);
        EXPECT_EQ(ComputerPlayer::Deserialize(bytes), played) << int(level);

        std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1), longer = bytes;
        longer.push_back(0);
        std::vector<std::uint8_t> notABool = bytes, wrongKey = bytes;
        notABool[0] = 2;  // "plays red" is a yes or a no
        wrongKey[37] = 3; // the planned throw key (bytes 37 to 40): 0 to 2, or none
        for (const auto &bad : {cut, longer, notABool, wrongKey})
            EXPECT_FALSE(ComputerPlayer::Deserialize(bad)) << int(level);
    }
}

} // namespace

namespace
{

// A throw's sideways path read frame by frame in runs is the path read at each
// frame on its own, through the turns at both walls.
TEST(ComputerForesight, ZigzagAlongAFewRunsIsZigzagAtEachFrame)
{
    std::vector<int> frames;
    for (int f = 1; f <= 260; f += f % 37 == 0 ? 9 : 1) // runs with gaps between
        frames.push_back(f);
    std::vector<double> along;
    for (double x : {30.0, 31.5, 301.0, 554.0})
        for (std::int32_t v : {-5, 0, 5}) {
            const ai::Zigzag path(x, v, 576);
            path.Along(frames, along);
            ASSERT_EQ(along.size(), frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i)
                ASSERT_EQ(along[i], path.At(frames[i]))
                    << "from " << x << " at " << v << ", frame " << frames[i];
        }
}

} // namespace

namespace
{

// Red's line lies farther from its wall than blue's, so a red disk comes back a
// few frames sooner: two computers that gave up dodging at one moment left every
// long exchange to that lean, and red won two in three. Each draws its own
// moment, anew after every fall.
TEST_F(ComputerTest, TwoComputersGiveUpDodgingEachAtItsOwnMoment)
{
    start(true, true, 7, "15", ComputerLevel::Strong);
    std::set<std::pair<std::int32_t, std::int32_t>> limits; // red's and blue's, after each fall
    int differ = 0;
    for (int f = 0; f < 100000 && limits.size() < 6; ++f) {
        match->Frame({}, 10, nullptr);
        const std::int32_t red = match->Computer(true)->QuietLimitMs(),
                           blue = match->Computer(false)->QuietLimitMs();
        for (std::int32_t limit : {red, blue}) {
            EXPECT_GE(limit, 20000);
            EXPECT_LE(limit, 40000);
        }
        differ += limits.insert({red, blue}).second && red != blue;
    }
    EXPECT_EQ(limits.size(), 6u);
    EXPECT_GE(differ, 5);
}

} // namespace
