// The real match under the rollback session: two peers over a lossy link play
// one match to its banner, and an offline run of the confirmed inputs gives it
// frame for frame; the sync test finds nothing over a long random match.
#include "LinkSim.h"
#include "assets/Catalogue.h"
#include "net/MatchGame.h"
#include "net/MatchWire.h"
#include "platform/TPictureCollection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace net;

namespace
{

struct Confirmed {
    FrameInput input;
    std::uint64_t after;
    bool operator==(const Confirmed &) const = default;
};

// Keys as players press them, each side its own; throws often enough for kills.
TDXInputStates keysOf(Side side, std::uint32_t seed, std::int64_t frame)
{
    std::mt19937 rng(seed * 977u + std::uint32_t(frame / 6));
    std::uint8_t bits = std::uint8_t(rng() & 0x03); // moves
    if (rng() % 2 == 0)
        bits |= std::uint8_t(4u << (rng() % 3)); // one throw key
    return UnpackStates(side, bits);
}

class MatchNet : public testing::Test
{
  protected:
    void SetUp() override
    {
        core = std::make_unique<MatchCore>(CatalogueImages());
        start = core->Save();
    }
    std::unique_ptr<MatchCore> core;
    Snapshot start;
    QImage surface{640, 620, QImage::Format_RGB32};
};

TEST_F(MatchNet, TwoPeersPlayTheMatchAnOfflineRunGives)
{
    // Each peer its own match, as on two machines.
    MatchCore redCore(CatalogueImages()), blueCore(CatalogueImages());
    CoreHandlers redHandlers(redCore), blueHandlers(blueCore), handlers(*core);
    MatchGame redGame(redCore, redHandlers, &surface), blueGame(blueCore, blueHandlers, &surface);
    SessionOptions ro, bo;
    ro.side = Red;
    bo.side = Blue;
    RollbackSession red(redGame, ro), blue(blueGame, bo);
    redGame.Attach(red);
    blueGame.Attach(blue);
    std::vector<Confirmed> redFrames, blueFrames;
    redGame.OnConfirmed = [&](std::int64_t, const FrameInput &in, const Snapshot &after) {
        redFrames.push_back({in, after.Checksum()});
    };
    blueGame.OnConfirmed = [&](std::int64_t, const FrameInput &in, const Snapshot &after) {
        blueFrames.push_back({in, after.Checksum()});
    };
    // Red's sounds by frame: those started, and the most of each name one run asked for.
    std::map<std::int64_t, std::vector<QString>> started;
    std::map<std::int64_t, std::map<QString, int>> mostInARun;
    redGame.OnEvents = [&](const MatchEvents &events) {
        std::map<QString, int> thisRun;
        for (const MatchEvent &e : events) {
            if (e.kind != MatchEvent::Kind::Sound)
                continue;
            int &most = mostInARun[red.RunningFrame()][e.sound];
            most = std::max(most, ++thisRun[e.sound]);
            if (!e.startedBefore)
                started[red.RunningFrame()].push_back(e.sound);
        }
    };

    LinkSim link({50, 20, 0.05, 0.03, 8});
    std::uint64_t now = 1000;
    const auto run = RunEvent({"3", "Ann", "Bob", true, true});
    bool runSent = false;
    for (int t = 0; t < 4000; ++t, now += 10) {
        link.Deliver(link.blueToRed, red, now);
        std::optional<HandlerEvent> ev;
        if (!runSent && red.NextFrame() == 5) {
            ev = run;
            runSent = true;
        }
        red.Step(keysOf(Red, 1, red.NextFrame()), ev, now);
        link.Carry(red, link.redToBlue, now);
        link.Deliver(link.redToBlue, blue, now);
        blue.Step(keysOf(Blue, 2, blue.NextFrame()), std::nullopt, now);
        link.Carry(blue, link.blueToRed, now);
    }
    ASSERT_FALSE(red.Ended()) << red.End().message;
    ASSERT_FALSE(blue.Ended()) << blue.End().message;
    EXPECT_GT(red.Stats().rollbacks, 100);

    const std::size_t common = std::min(redFrames.size(), blueFrames.size());
    ASSERT_GT(common, std::size_t(3000));
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(redFrames[i], blueFrames[i]) << "frame " << i;

    // Offline, the same inputs at lag 10 give the same match after every frame.
    // Each of its sounds was heard on red once, late when only a corrected run
    // had it; a re-run never started a sound its frame had started.
    int soundsHeard = 0;
    for (std::size_t i = 0; i < common; ++i) {
        const FrameInput &in = redFrames[i].input;
        for (Side side : {Red, Blue})
            if (in.events[side])
                handlers.RunHandler(*in.events[side]);
        const MatchEvents events = core->Display().timerOn
                                       ? core->Frame(in.states, kNetLagCount, nullptr)
                                       : core->TakeEvents();
        ASSERT_EQ(core->Save().Checksum(), redFrames[i].after) << "frame " << i;
        std::vector<QString> offline, heard = started[std::int64_t(i)];
        for (const MatchEvent &e : events)
            if (e.kind == MatchEvent::Kind::Sound)
                offline.push_back(e.sound);
        std::sort(offline.begin(), offline.end());
        std::sort(heard.begin(), heard.end());
        EXPECT_TRUE(std::includes(heard.begin(), heard.end(), offline.begin(), offline.end()))
            << "frame " << i;
        for (const auto &[name, most] : mostInARun[std::int64_t(i)])
            EXPECT_LE(std::count(heard.begin(), heard.end(), name), most) << "frame " << i;
        soundsHeard += int(offline.size());
    }
    EXPECT_GT(soundsHeard, 20);
    // A real match: kills on both sides, and red or blue won it.
    EXPECT_TRUE(core->State().RedFrags == 3 || core->State().BlueFrags == 3);
    EXPECT_TRUE(core->Display().winnerShown);
}

TEST(MatchSettingsOnTheWire, AMatchStartCarriesEveryTick)
{
    for (int ticks = 0; ticks < 16; ++ticks) {
        const MatchSettings s{
            "5", "Ann", "Bob", bool(ticks & 1), bool(ticks & 2), bool(ticks & 4), bool(ticks & 8)};
        const MatchSettings back = SettingsOf(RunEvent(s));
        EXPECT_EQ(std::tuple(back.fragLimit, back.redName, back.blueName, back.redPlays,
                             back.bluePlays, back.redComputer, back.blueComputer),
                  std::tuple(s.fragLimit, s.redName, s.blueName, s.redPlays, s.bluePlays,
                             s.redComputer, s.blueComputer))
            << ticks;
    }
}

TEST_F(MatchNet, SyncTestFindsNothingOverALongRandomMatch)
{
    CoreHandlers handlers(*core);
    for (int depth : {1, 4, 8}) {
        core->Restore(start);
        MatchGame game(*core, handlers, &surface);
        SyncTest test(game, depth);
        FrameInput in;
        in.events[Red] = RunEvent({"1000", "Ann", "Bob", true, true});
        ASSERT_TRUE(test.Step(in));
        for (std::int64_t f = 1; f < 3000; ++f) {
            FrameInput keys;
            keys.states = keysOf(Red, 5, f) | keysOf(Blue, 6, f);
            ASSERT_TRUE(test.Step(keys)) << "depth " << depth << ": frame " << *test.FailedFrame();
        }
        EXPECT_GE(core->State().RedFrags + core->State().BlueFrags, 2)
            << "depth " << depth; // kills and returns
    }
}

// A match as bytes, for a process that joins it midway: read back, it is the
// same match and plays on as the original does (the computer's memory too).
TEST_F(MatchNet, AMatchTravelsAsBytesAndPlaysOnAsTheOriginal)
{
    MatchSettings settings{"5", "Анна", "Bob", true, true, false, true};
    settings.blueLevel = ComputerLevel::Strong;
    settings.computerSeed = 11;
    core->StartMatch(settings);
    for (std::int64_t f = 0; f < 1500; ++f)
        core->Frame(keysOf(Red, 3, f), kNetLagCount, nullptr);
    ASSERT_GE(core->State().RedFrags + core->State().BlueFrags, 1); // blood marks, respawns
    const Snapshot saved = core->Save();
    const std::vector<std::uint8_t> bytes = EncodeMatch(saved);
    const std::optional<Snapshot> back = DecodeMatch(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, saved);

    MatchCore joined(CatalogueImages());
    joined.Restore(*back);
    for (std::int64_t f = 1500; f < 2500; ++f) {
        core->Frame(keysOf(Red, 3, f), kNetLagCount, nullptr);
        joined.Frame(keysOf(Red, 3, f), kNetLagCount, nullptr);
        ASSERT_EQ(joined.Save().Checksum(), core->Save().Checksum()) << "frame " << f;
    }
}

// Bytes from the network: cut, grown or changed anywhere, they are refused or
// give a match that the core takes or refuses whole; nothing crashes.
TEST_F(MatchNet, MangledMatchBytesAreRefusedOrHarmless)
{
    core->StartMatch({"3", "Ann", "Bob", true, true});
    for (std::int64_t f = 0; f < 600; ++f)
        core->Frame(keysOf(Red, 4, f) | keysOf(Blue, 5, f), kNetLagCount, nullptr);
    const std::vector<std::uint8_t> good = EncodeMatch(core->Save());
    // Numbers that no match holds.
    auto withDouble = [&good](std::size_t at, double v) {
        std::vector<std::uint8_t> b = good;
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            b[at + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
        return b;
    };
    const std::size_t redX = 10; // after the ten flags of the state
    EXPECT_TRUE(DecodeMatch(withDouble(redX, 320.5)));
    EXPECT_FALSE(DecodeMatch(withDouble(redX, std::nan(""))));
    EXPECT_FALSE(DecodeMatch(withDouble(redX, INFINITY)));
    EXPECT_FALSE(DecodeMatch(withDouble(redX, 1e300)));
    std::vector<std::uint8_t> flag = good;
    flag[0] = 2;
    EXPECT_FALSE(DecodeMatch(flag));

    std::mt19937 rng(7);
    int taken = 0, refusedByCore = 0;
    MatchCore target(CatalogueImages());
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> b = good;
        switch (i % 3) {
        case 0:
            b.resize(rng() % b.size());
            break;
        case 1:
            b.insert(b.begin() + std::ptrdiff_t(rng() % b.size()), std::uint8_t(rng()));
            break;
        default:
            for (int k = 0; k < 4; ++k)
                b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8));
        }
        const std::optional<Snapshot> s = DecodeMatch(b);
        if (!s)
            continue;
        ++taken;
        try {
            target.Restore(*s);
        } catch (const std::invalid_argument &) {
            ++refusedByCore;
            continue;
        }
        for (int f = 0; f < 20; ++f)
            target.Frame(keysOf(Blue, 6, f), kNetLagCount, &surface);
    }
    EXPECT_GT(taken, 100); // the changes do reach past the first checks
    std::printf("mangled matches read: %d, of them refused by the core: %d\n", taken,
                refusedByCore);
}

} // namespace
