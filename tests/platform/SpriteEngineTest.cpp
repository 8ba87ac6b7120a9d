/*
 * Checks the order in which a sprite engine steps, draws and frees its sprites, and how image
 * sprites advance their animation and tile a surface. Most engine tests hang named probes under
 * the root, run Move, Draw or Dead, and compare the shared journal with the expected sequence. The
 * journal has to be emptied before each part that is compared, since probes append to it whenever
 * they step, draw or are freed. The animation tests set the fields of a sprite directly and call
 * its Move without a pass of the engine.
 */
#include "platform/SpriteEngine.h"
#include "platform/FrameDrawing.h"
#include "platform/TPictureCollection.h"

#include <QPainter>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// Shared by all probes, destructors included, so lines left by an earlier test would show up in
// the next one if SetUp did not clear them.
std::vector<std::string> journal;

// A sprite that writes its steps and draws into the journal.
class Probe : public TSprite
{
  public:
    Probe(TSprite *parent, std::string name, int z = 0) : TSprite(parent), name(std::move(name))
    {
        // The edge cases of the draw test count on this size: at x -10 the right edge lies exactly
        // on 0.
        Width = Height = 10;
        // With z 0 the sprite keeps the place its construction gave it, so SetZ plays no part in
        // the newest-first order.
        if (z)
            SetZ(z);
    }
    ~Probe() override { journal.push_back("free " + name); }
    std::string name;
    std::function<void(Probe &)> onStep;

  protected:
    void DoMove(int) override
    {
        journal.push_back("step " + name);
        if (onStep)
            onStep(*this);
    }
    // Adds nothing to the drawing; only the fact and the order of the call matter here.
    void DoDraw(FrameDrawing &, const SpriteBounds &) override
    {
        journal.push_back("draw " + name);
    }
};

struct EngineTest : testing::Test {
    TSpriteEngine engine;
    QImage surface{640, 620, QImage::Format_RGB32};
    void SetUp() override
    {
        journal.clear();
        engine.SetSurfaceRect(QRect(0, 0, 640, 620));
    }
    // Draws one frame and returns a copy of the journal, cleared first so that it holds nothing
    // but this frame's draws.
    std::vector<std::string> drawn()
    {
        journal.clear();
        FrameDrawing frame;
        engine.Draw(&frame);
        return journal;
    }
};

TEST_F(EngineTest, EqualZDrawsNewestFirstAndLowerZBelow)
{
    new Probe(&engine.Root(), "bar1");
    new Probe(&engine.Root(), "bar2");
    new Probe(&engine.Root(), "floor", -2);
    new Probe(&engine.Root(), "disk");
    EXPECT_EQ(drawn(),
              (std::vector<std::string>{"draw floor", "draw disk", "draw bar2", "draw bar1"}));
}

TEST_F(EngineTest, ChangingZPlacesTheSpriteAgain)
{
    auto *a = new Probe(&engine.Root(), "a");
    new Probe(&engine.Root(), "b");
    // Until here b, the newer one, is drawn before a; the lower Z takes a below it.
    a->SetZ(-1);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw a", "draw b"}));
    a->SetZ(0); // placed before the first of equal Z again: newest-first order is lost for it
    EXPECT_EQ(drawn(), (std::vector<std::string>{"draw a", "draw b"}));
}

TEST_F(EngineTest, SpritesMadeDuringAPassStepInTheNextFrame)
{
    auto *thrower = new Probe(&engine.Root(), "fighter");
    thrower->onStep = [](Probe &self) {
        if (self.name == "fighter") {
            new Probe(self.Engine() ? &self.Engine()->Root() : nullptr, "disk");
            self.onStep = nullptr;
        }
    };
    // The disk is made while this pass runs, so the journal shows the fighter alone. The next pass
    // steps both, oldest first, the reverse of the draw order at equal Z.
    engine.Move(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"step fighter"}));
    journal.clear();
    engine.Move(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"step fighter", "step disk"}));
}

TEST_F(EngineTest, DeadSpritesStayInThePassAndGoLastMarkedFirst)
{
    auto *a = new Probe(&engine.Root(), "a");
    auto *b = new Probe(&engine.Root(), "b");
    a->onStep = [](Probe &self) {
        self.Dead();
        self.Dead();
    };
    b->onStep = [](Probe &self) { self.Dead(); };
    engine.Move(1);
    EXPECT_EQ(engine.DeadCount(), 2); // a second mark does nothing
    EXPECT_EQ(journal, (std::vector<std::string>{"step a", "step b"}));
    journal.clear();
    // Marking only queues a sprite; this call frees the queue from its end. Marked a then b, they
    // go b then a, and each leaves both the child list and the draw list.
    engine.Dead();
    EXPECT_EQ(journal, (std::vector<std::string>{"free b", "free a"}));
    EXPECT_TRUE(engine.Root().Children().empty());
    EXPECT_TRUE(engine.Root().DrawList().empty());
}

TEST_F(EngineTest, DrawTestNeedsStrictOverlapOnTruncatedPositions)
{
    // Positions are cut towards zero before the overlap is tested: -9.9 becomes -9, so a sprite 10
    // wide ends at 1 and covers column 0, while -10 ends at 0 and covers nothing.
    struct Case {
        double x, y;
        bool drawn;
    } cases[] = {
        {-10, 0, false},  // right edge touches x 0
        {-9.9, 0, true},  // truncates to -9: one column inside
        {640, 0, false},  // left edge on the surface's right edge
        {639.9, 0, true}, // truncates to 639
        {0, 620, false},  {0, -10, false},
        {0, 619.5, true}, {1e300, 0, false}, // far away: no overflow
    };
    for (const Case &c : cases) {
        auto *p = new Probe(&engine.Root(), "p");
        p->X = c.x;
        p->Y = c.y;
        EXPECT_EQ(drawn().size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
        // Takes the sprite out of the engine, so that the next case counts its own draw alone. The
        // line its destructor writes is cleared by drawn().
        delete p;
    }
}

struct AnimCase {
    bool looped;
    int count;
    double pos, speed;
    int lag;
    double newPos, newSpeed;
    long long frame;
};

TEST(ImageSpriteAnimation, StepsByLagCountAndWrapsOrStops)
{
    // The position moves by speed times lag. Looped: 2.995 + 0.01 is 3.005, less one whole count
    // of 3 leaves 0.005. Not looped: 2.99 + 0.02 passes 3, so the position goes to the last frame,
    // 2, and the speed to 0.
    const AnimCase cases[] = {
        {true, 3, 2.995, 0.01, 1, 0.005, 0.01, 0}, // wraps past the end
        {true, 3, -0.51, 0.01, 1, 2.5, 0.01, 2},   // below 0: wraps to the end
        {true, 0, 1.5, 0.01, 10, 0, 0.01, 0},      // no frames: position 0
        {false, 3, 2.99, 0.02, 1, 2, 0, 2},        // stops on its last frame
        {false, 1, 0.995, 0.01, 1, 0, 0, 0},       // reaches 1: back to 0, stopped
        {false, 0, 0, 0.01, 5, 0, 0, 0},           // frame count 0 shows frame 0
        {false, 2, 1.999, 0, 1, 1.999, 0, 1},      // Trunc cuts towards zero
    };
    TSpriteEngine engine;
    for (const AnimCase &c : cases) {
        auto *s = new TImageSprite(&engine.Root());
        s->AnimLooped = c.looped;
        s->AnimCount = c.count;
        s->AnimPos = c.pos;
        s->AnimSpeed = c.speed;
        s->Move(c.lag);
        // The position comes out of a rounded sum and gets a tolerance; the speed is either left
        // alone or set to 0, so it is compared more strictly.
        EXPECT_NEAR(s->AnimPos, c.newPos, 1e-9) << c.pos;
        EXPECT_DOUBLE_EQ(s->AnimSpeed, c.newSpeed) << c.pos;
        EXPECT_EQ(s->Frame(), c.frame) << c.pos;
        delete s;
    }
}

// The looped wrap, bit for bit as written: position minus the truncated quotient
// times the count, then once more the count when below 0.
TEST(ImageSpriteAnimation, LoopedWrapIsBitForBitTheWrittenFormula)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Both zeros, subnormals, the double just below 3, exact multiples, and values so large or
    // non-finite that the formula yields infinities or NaN on the way.
    std::vector<double> starts = {0.0,
                                  -0.0,
                                  1e-310,
                                  -1e-310,
                                  2.9999999999999996,
                                  3.0,
                                  -3.0,
                                  6.0,
                                  1e300,
                                  -1e300,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN()};
    // The fixed seed repeats the same starts on every run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> anywhere(-10, 10);
    for (int i = 0; i < 2000; ++i)
        starts.push_back(anywhere(random));
    TSpriteEngine engine;
    for (int count : {1, 2, 3, 4, 7}) {
        for (double start : starts) {
            for (double speed : {0.0, -0.0, 0.01, -0.01, 0.3}) {
                double expected = start + speed * 10;
                expected = expected - std::trunc(expected / count) * count;
                // Truncation leaves a negative remainder for negative positions: -7 with count 3
                // gives -7 + 6 = -1, and adding 3 makes it 2.
                if (expected < 0)
                    expected = expected + count;
                TImageSprite sprite(&engine.Root());
                sprite.AnimLooped = true;
                sprite.AnimCount = count;
                sprite.AnimPos = start;
                sprite.AnimSpeed = speed;
                sprite.Move(10);
                // Bytes are compared because == would take 0.0 and -0.0 as equal and a NaN as
                // different from itself.
                EXPECT_EQ(std::memcmp(&sprite.AnimPos, &expected, sizeof expected), 0)
                    << "count " << count << " start " << start << " speed " << speed << ": "
                    << sprite.AnimPos << " against " << expected;
            }
        }
    }
}

// The map is a single 128 x 128 cell, so only tiling can fill the surface: 5 columns fit 640
// exactly, and the fifth row is cut off at 620.
TEST(BackgroundSprite, TiledFloorCoversTheSurface)
{
    TSpriteEngine engine;
    engine.SetSurfaceRect(QRect(0, 0, 640, 620));
    TPictureCollectionItem tile;
    tile.Picture = QImage(128, 128, QImage::Format_RGB32);
    tile.Picture.fill(qRgb(40, 60, 90));
    tile.Restore();
    auto *floor = new TBackgroundSprite(&engine.Root());
    floor->SetMapSize(1, 1);
    floor->Image = &tile;
    floor->SetZ(-2);
    floor->Tile = true;
    QImage surface(640, 620, QImage::Format_RGB32);
    // Black differs from the tile's colour, so a point the floor missed would show.
    surface.fill(Qt::black);
    {
        FrameDrawing frame;
        engine.Draw(&frame);
        QPainter painter(&surface);
        frame.PaintAll(painter, surface.rect());
    }
    for (QPoint p :
         {QPoint(0, 0), QPoint(639, 0), QPoint(0, 619), QPoint(639, 619), QPoint(320, 515)})
        EXPECT_EQ(surface.pixel(p), qRgb(40, 60, 90)) << p.x() << "," << p.y();
}

} // namespace

namespace
{

TEST(SpriteZ, SettingTheSameZLeavesTheDrawOrderAlone)
{
    TSpriteEngine engine;
    auto *first = new TSprite(&engine.Root());
    auto *second = new TSprite(&engine.Root()); // same Z 0: drawn before the first
    ASSERT_EQ(engine.Root().DrawList(), (std::vector<TSprite *>{second, first}));
    first->SetZ(0);
    EXPECT_EQ(engine.Root().DrawList(), (std::vector<TSprite *>{second, first}));
    // The list runs from low Z to high, and first already stood last, so nothing moves.
    first->SetZ(1);
    EXPECT_EQ(engine.Root().DrawList(), (std::vector<TSprite *>{second, first}));
    first->SetZ(0); // a real change still re-places: before every other Z 0 sprite
    EXPECT_EQ(engine.Root().DrawList(), (std::vector<TSprite *>{first, second}));
}

} // namespace
