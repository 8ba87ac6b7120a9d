// Saving and restoring a match: the frames after a restore are the frames that
// followed the save, sounds and draw lists included.
#include "CoreFixture.h"

#include "assets/Catalogue.h"
#include "core/RandomPlace.h"

#include <functional>
#include <random>
#include <string>

namespace
{

// What one frame left behind: its state's checksum, the sounds, the draw list.
struct FrameRecord {
    // Taken from Save() after the frame, so it covers the state, the sprites and their order, and
    // the display.
    std::uint64_t checksum;
    std::vector<QString> sounds;
    // One entry per sprite drawn, in drawing order: class name, left and top edge, and the
    // animation frame shown.
    std::vector<std::string> drawn;
    // Compares the lists in order, so the same sounds or sprites in another order count as a
    // difference.
    bool operator==(const FrameRecord &) const = default;
};

// Records what frames do so that two runs can be compared. OnDrawn fills drawn_ during a frame,
// run() packs it with the sounds and the checksum, and expectReplaysAfterRestore() compares two
// such runs from one snapshot.
class SnapshotTest : public CoreFixture
{
  protected:
    void SetUp() override
    {
        // Must come first, as the match whose callback is set below is used right after it.
        CoreFixture::SetUp();
        match->Engine().OnDrawn = [this](const TSprite &s) {
            const SpriteBounds b = s.BoundsRect();
            drawn_.push_back(std::string(s.ClassName()) + " " + std::to_string(b.Left) + " " +
                             std::to_string(b.Top) + " " + std::to_string(s.DrawnFrame()));
        };
    }

    // Random keys from a seed, both sides pressing now and then.
    TDXInputStates randomStates(std::mt19937 &random)
    {
        // Each state is on with a chance of 8 in 100 and takes exactly one draw whatever the
        // outcome, so a seed gives the same keys in every run. std::mt19937's numbers are fixed by
        // the standard, unlike the results of the library's distributions.
        TDXInputStates on;
        for (int s = isLeft; s <= isButton1 + 7; ++s)
            if (random() % 100 < 8)
                on.set(size_t(s));
        return on;
    }

    std::vector<FrameRecord> run(int count, std::uint32_t seed, bool pixels = true)
    {
        // The generator is local and seeded anew, so two calls with the same count and seed press
        // the same keys.
        std::mt19937 random(seed);
        std::vector<FrameRecord> records;
        for (int i = 0; i < count; ++i) {
            // Both lists gather until cleared; without this a record would also hold the frames
            // before it.
            soundsPlayed.clear();
            drawn_.clear();
            match->Frame(randomStates(random), 10, pixels ? &surface : nullptr);
            records.push_back({match->Save().Checksum(), soundsPlayed, drawn_});
        }
        return records;
    }

    // Runs until `reached` holds (at most `limit` random frames).
    bool runUntil(const std::function<bool()> &reached, std::uint32_t seed, int limit = 20000)
    {
        std::mt19937 random(seed);
        for (int i = 0; i < limit; ++i) {
            // Tested before the frame, so a condition that already holds runs nothing. The test
            // after the loop covers the last frame allowed.
            if (reached())
                return true;
            match->Frame(randomStates(random), 10, &surface);
        }
        return reached();
    }

    // Save, run, restore, run again: the same frames.
    void expectReplaysAfterRestore(const char *where)
    {
        SCOPED_TRACE(where);
        const Snapshot saved = match->Save();
        const std::vector<FrameRecord> first = run(300, 99);
        match->Restore(saved);
        // Checks the restored match itself first, so a failure here is told apart from one that
        // shows only as the frames run on.
        EXPECT_EQ(match->Save(), saved);
        // Seed 99 again, hence the same keys as the first run. The match is left 300 frames past
        // the save, and the caller goes on from there.
        const std::vector<FrameRecord> again = run(300, 99);
        ASSERT_EQ(first.size(), again.size());
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(first[i], again[i]) << "frame " << i;
    }

    std::vector<std::string> drawn_;
};

TEST_F(SnapshotTest, RestoredMatchRunsTheSameFramesAtEveryPointOfAMatch)
{
    startMatch(QStringLiteral("3"));
    ASSERT_TRUE(runUntil([this] { return state().RedShot || state().BlueShot; }, 1));
    expectReplaysAfterRestore("a disk in flight");
    ASSERT_TRUE(runUntil([this] { return state().RedDead || state().BlueDead; }, 2));
    expectReplaysAfterRestore("a fighter killed");
    // A win takes much longer than a kill under random keys, so the cap is twenty times the usual
    // 20000 frames.
    ASSERT_TRUE(runUntil([this] { return match->Display().winnerShown; }, 3, 400000));
    expectReplaysAfterRestore("under the winner banner");
    match->Restart();
    startMatch(QStringLiteral("3")); // the doubled arena
    frames(3);
    expectReplaysAfterRestore("after a second start");
}

// Between save and restore the match is left, started with another limit and other sides, and left
// again, so the snapshot has to bring back the settings as well as the sprites.
TEST_F(SnapshotTest, RestoreGoesBackAcrossStartsAndLeavingPlay)
{
    startMatch();
    frames(20, {isButton1});
    const Snapshot saved = match->Save();
    match->Escape();
    startMatch(QStringLiteral("1"), false, true);
    frames(50, {isButton1 + 5});
    match->ToMenu();
    // Without a real difference here the comparison after the restore would prove nothing.
    ASSERT_NE(match->Save(), saved);
    recordEvents();
    // Forgets the switches made while leaving, so that just the one made by Restore() is left to
    // check.
    events.timerSwitches.clear();
    match->Restore(saved);
    recordEvents();
    EXPECT_EQ(match->Save(), saved);
    EXPECT_EQ(match->Save().Checksum(), saved.Checksum());
    EXPECT_EQ(events.timerSwitches, (std::vector<bool>{true})) << "the window's timer follows";
    EXPECT_EQ(state().FragLimit, 15);
    // Escape() sets SoundOff under the own rules, so the restore has to clear it again.
    EXPECT_FALSE(state().SoundOff);
}

// A match put aside leaves what a program just started has, so two programs with
// different pasts play the next match alike; the one put aside comes back whole.
TEST_F(SnapshotTest, AMatchPutAsideLeavesANewProgramsMatchAndComesBackAsItWas)
{
    MatchSettings modern;
    modern.fragLimit = QStringLiteral("3");
    modern.redPlays = modern.bluePlays = true;
    modern.modernRules = true;
    startMatch(QStringLiteral("3"));
    frames(30, {isButton1});
    match->Escape();
    match->StartMatch(modern); // the rules the next start must not inherit
    ASSERT_TRUE(runUntil([this] { return state().RedDead || state().BlueDead; }, 4));
    match->Escape();
    const Snapshot before = match->Save();
    MatchCore fresh(CatalogueImages());
    // Makes sure there is something to put aside; otherwise the equality below would hold without
    // PutAside() doing anything.
    ASSERT_NE(before, fresh.Save());

    // The aside is kept until TakeBack() at the end, while another match is played in its place.
    const MatchCore::Aside aside = match->PutAside();
    EXPECT_EQ(match->Save(), fresh.Save());
    EXPECT_FALSE(match->ModernRules());
    // The next match on both: the same frames, the same match.
    MatchSettings own = modern;
    own.modernRules = false;
    for (MatchCore *m : {match.get(), &fresh})
        m->StartMatch(own);
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i) {
        // Drawn once and given to both matches; a draw for each would feed them different keys.
        const TDXInputStates states = randomStates(random);
        match->Frame(states, 10, &surface);
        // No surface for this one: drawing pixels must not make the two matches differ.
        fresh.Frame(states, 10, nullptr);
        ASSERT_EQ(match->Save(), fresh.Save()) << "frame " << i;
    }

    // Brings back the rules too, although the match played meanwhile ran under the other ones.
    match->TakeBack(aside);
    EXPECT_EQ(match->Save(), before);
    EXPECT_TRUE(match->ModernRules());
}

// A restore shows the display and switches the timer only when the switch changed.
TEST_F(SnapshotTest, RestoreTellsTheTimerOnlyWhenItsSwitchChanged)
{
    startMatch();
    frames(5);
    const Snapshot running = match->Save();
    const struct {
        const char *name;
        bool leaveFirst;
        std::vector<bool> switches;
    } kCases[] = {
        {"timer on, restored on", false, {}},
        {"timer off by Escape, restored on", true, {true}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Puts the match back to running at the start of each row, whatever the row before left.
        match->Restore(running);
        if (c.leaveFirst)
            match->Escape();
        recordEvents();
        // Drops what the preparation caused, so the counts below belong to the second Restore()
        // alone. It reports one display change in both rows, even where the timer is not switched.
        events = {};
        match->Restore(running);
        recordEvents();
        EXPECT_EQ(events.timerSwitches, c.switches);
        EXPECT_EQ(events.displayChanges, 1);
    }
}

TEST_F(SnapshotTest, FrameWithoutPixelsLeavesTheSameMatch)
{
    startMatch();
    frames(30, {isButton1, isButton1 + 5});
    const Snapshot saved = match->Save();
    const std::vector<FrameRecord> drawnFrames = run(500, 7, true);
    match->Restore(saved);
    // A known colour over the whole surface, so any drawing in the bare run would show.
    surface.fill(qRgb(1, 2, 3));
    const std::vector<FrameRecord> bareFrames = run(500, 7, false);
    // The records hold the draw lists too, so OnDrawn has to report the same sprites when there is
    // no surface.
    EXPECT_EQ(drawnFrames, bareFrames);
    EXPECT_EQ(surface.pixel(320, 300), qRgb(1, 2, 3)) << "no pixel touched";
}

TEST_F(SnapshotTest, ChecksumTellsEveryFieldOfEverySprite)
{
    startMatch();
    frames(5, {isButton1, isButton1 + 5});
    frames(60);
    const Snapshot base = match->Save();
    const std::uint64_t sum = base.Checksum();
    // The sum depends on the values alone, not on where the copy lies in memory.
    EXPECT_EQ(Snapshot(base).Checksum(), sum) << "a copy sums the same";

    // Each entry alters one field. Y moves by the smallest step a double can make, so the sum has
    // to take in its last bit. A field added to SpriteRecord is tested here only once it has an
    // entry of its own.
    const std::vector<std::function<void(SpriteRecord &)>> changes = {
        [](SpriteRecord &r) {
            // A pole becomes blood and any other kind becomes a pole, so the kind changes for
            // every sprite.
            r.kind = r.kind == SpriteRecord::Kind::Pole ? SpriteRecord::Kind::Blood
                                                        : SpriteRecord::Kind::Pole;
        },
        [](SpriteRecord &r) { r.X += 1; },
        [](SpriteRecord &r) { r.Y = std::nextafter(r.Y, 1e9); },
        [](SpriteRecord &r) { r.Width += 1; },
        [](SpriteRecord &r) { r.Height += 1; },
        [](SpriteRecord &r) { r.Visible = !r.Visible; },
        [](SpriteRecord &r) { r.Moved = !r.Moved; },
        [](SpriteRecord &r) { r.Z += 1; },
        [](SpriteRecord &r) { r.image += 1; },
        [](SpriteRecord &r) { r.AnimCount += 1; },
        [](SpriteRecord &r) { r.AnimLooped = !r.AnimLooped; },
        [](SpriteRecord &r) { r.AnimPos += 0.001; },
        [](SpriteRecord &r) { r.AnimSpeed += 0.001; },
        [](SpriteRecord &r) { r.AnimStart += 1; },
        [](SpriteRecord &r) { r.VelocityX += 1; },
        [](SpriteRecord &r) { r.VelocityY -= 1; },
        [](SpriteRecord &r) { r.Tile = !r.Tile; },
        [](SpriteRecord &r) { r.MapWidth += 1; },
        [](SpriteRecord &r) { r.MapHeight += 1; },
        [](SpriteRecord &r) { r.Map.push_back(0); },
    };
    for (size_t sprite = 0; sprite < base.sprites.size(); ++sprite) {
        for (size_t field = 0; field < changes.size(); ++field) {
            // A new copy each time, so one change cannot hide or undo another.
            Snapshot changed = base;
            changes[field](changed.sprites[sprite]);
            EXPECT_NE(changed.Checksum(), sum) << "sprite " << sprite << ", field " << field;
        }
    }
    Snapshot reordered = base;
    // The entries are distinct places in the sprite list, so the swap does alter the order.
    std::swap(reordered.drawOrder[0], reordered.drawOrder[1]);
    EXPECT_NE(reordered.Checksum(), sum);
    Snapshot state = base;
    state.state.RandSeed += 1;
    EXPECT_NE(state.Checksum(), sum);
    Snapshot display = base;
    display.display.bannerSize += 1;
    EXPECT_NE(display.Checksum(), sum);
}

TEST_F(SnapshotTest, ChecksumIsTheSameOnEveryBuild)
{
    // A fixed snapshot's sum, written down once: a change of layout or of the
    // arithmetic shows here, and peers of different builds would not agree.
    Snapshot s;
    // Letters outside ASCII, a fraction and a negative number, so the sum covers how each of these
    // is turned into bytes.
    s.state.RedName = QStringLiteral("Аня");
    s.state.RedX = 256.5;
    s.state.FragLimit = -7;
    SpriteRecord floor;
    floor.kind = SpriteRecord::Kind::Floor;
    floor.MapWidth = floor.MapHeight = 1;
    floor.Map = {0};
    floor.image = 6;
    s.sprites = {floor};
    s.drawOrder = {0};
    // A deliberate change to what is summed needs a new number here; the message prints the actual
    // sum in hex for that.
    EXPECT_EQ(s.Checksum(), 0xe575759ae3b88e98ull) << std::hex << s.Checksum();
}

TEST_F(SnapshotTest, MalformedSnapshotIsRefusedWhole)
{
    startMatch();
    frames(5, {isButton1});
    const Snapshot good = match->Save();
    // In order: a draw order shorter than the sprite list, a sprite named twice, a place outside
    // the list, a negative place among the dead, an image number out of range, and a floor whose
    // map no longer fits its width and height.
    const std::vector<std::function<void(Snapshot &)>> breaks = {
        [](Snapshot &s) { s.drawOrder.pop_back(); },
        [](Snapshot &s) { s.drawOrder[0] = s.drawOrder[1]; },
        [](Snapshot &s) { s.drawOrder[0] = 99; },
        [](Snapshot &s) { s.deadList.push_back(-1); },
        [](Snapshot &s) { s.sprites[0].image = 8; },
        [](Snapshot &s) {
            for (SpriteRecord &r : s.sprites)
                if (r.kind == SpriteRecord::Kind::Floor)
                    r.Map.clear();
        },
    };
    for (size_t i = 0; i < breaks.size(); ++i) {
        Snapshot bad = good;
        breaks[i](bad);
        EXPECT_THROW(match->Restore(bad), std::invalid_argument) << i;
        // Restore() has to check the whole snapshot before it changes anything. The match is not
        // reset between cases, so each one relies on the refusal before it.
        EXPECT_EQ(match->Save(), good) << "nothing changed by a refused restore, case " << i;
    }
}

} // namespace
