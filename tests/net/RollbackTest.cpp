// The rollback session between two peers of the toy game, over simulated links.
#include "LinkSim.h"

#include <gtest/gtest.h>

using namespace net;

namespace
{

Script randomKeys(Side side, std::uint32_t seed)
{
    return [side, seed](std::int64_t f) { return RandomStates(side, seed, f); };
}
Script noKeys()
{
    return [](std::int64_t) { return TDXInputStates(); };
}

// The offline run of the confirmed inputs reaches, frame for frame, the state
// that the confirmed runs reached.
void expectReplayGivesTheSame(const std::vector<ToyGame::ConfirmedFrame> &frames)
{
    ToyGame g;
    for (const auto &c : frames) {
        g.Advance(c.input, false);
        ASSERT_EQ(g.Checksum(g.Save()), c.sumAfter) << "frame " << c.frame;
    }
}

struct LinkCase {
    const char *name;
    LinkConditions link;
    int redDelay, blueDelay;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class RollbackLinks : public testing::TestWithParam<LinkCase>
{
};

// Whatever the link does, both peers confirm the same inputs frame for frame,
// every frame once and in order, and each peer's game stands where an offline
// replay of those inputs stands.
TEST_P(RollbackLinks, BothPeersConfirmOneMatch)
{
    const LinkCase &c = GetParam();
    SessionOptions ro, bo;
    ro.delay = c.redDelay;
    bo.delay = c.blueDelay;
    Match m(c.link, ro, bo);
    m.redEvents[300] = HandlerEvent{EventCode::Run, 3, {"5", "Ann", "Bob"}};
    m.blueEvents[700] = HandlerEvent{EventCode::Restart, 0, {}};
    m.redEvents[1200] = HandlerEvent{EventCode::Menu, 0, {}};
    m.Run(2000, randomKeys(Red, 11), randomKeys(Blue, 12), 3);
    const std::int64_t redEnd = m.red->NextFrame(), blueEnd = m.blue->NextFrame();
    ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
    ASSERT_FALSE(m.blue->Ended()) << m.blue->End().message;

    const auto &rc = m.redGame.confirmed, &bc = m.blueGame.confirmed;
    ASSERT_GT(std::min(redEnd, blueEnd), 1200);
    const std::size_t common = std::min(rc.size(), bc.size());
    ASSERT_GT(common, std::size_t(1100));
    for (std::size_t i = 0; i < common; ++i) {
        ASSERT_EQ(rc[i].frame, std::int64_t(i));
        ASSERT_EQ(rc[i], bc[i]) << "frame " << i;
    }
    // Each side's handler runs on both peers at one frame.
    int handlers = 0;
    for (std::size_t i = 0; i < common; ++i)
        handlers += bool(rc[i].input.events[Red]) + bool(rc[i].input.events[Blue]);
    EXPECT_EQ(handlers, 3);
    // ... and only once there: no correction goes back across it.
    EXPECT_EQ(m.redGame.handlerRuns, 3);
    EXPECT_EQ(m.blueGame.handlerRuns, 3);
    EXPECT_EQ(rc[std::size_t(300 + c.redDelay)].input.events[Red]->text[1], "Ann");

    expectReplayGivesTheSame(rc);
    // The confirmation trails the newest frame by about a one-way trip.
    EXPECT_LE(m.red->NextFrame() - m.red->ConfirmedFrames(), 8);
    EXPECT_LE(m.red->Stats().maxRollback, 8);
    EXPECT_LE(m.blue->Stats().maxRollback, 8);
    EXPECT_EQ(m.red->Stats().dropped, 0);
    EXPECT_EQ(m.blue->Stats().dropped, 0);
    // The two stay within two frames of each other once they have met (each
    // counted before its own step in the tick).
    EXPECT_LE(std::abs(m.red->Stats().framesAhead), 2.5);
    EXPECT_LE(std::abs(m.red->NextFrame() - m.blue->NextFrame()), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Links, RollbackLinks,
    testing::Values(LinkCase{"perfect", {}, 0, 0}, LinkCase{"lan", {5, 2, 0, 0, 2}, 0, 0},
                    LinkCase{"rtt100loss2", {50, 5, 0.02, 0, 3}, 0, 0},
                    LinkCase{"bad", {60, 90, 0.10, 0.05, 4}, 0, 0},
                    LinkCase{"delayed", {40, 20, 0.05, 0.05, 5}, 2, 3},
                    // Handlers' events far behind the input that
                    // announces them, long reorder, bursts of loss.
                    LinkCase{
                        "lateEvents", {50, 30, 0.05, 0.05, 6, 0.5, 250, 0.1, 150, 0.01, 12}, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Rollback, LocalKeyShowsInTheNextDrawnFrame)
{
    for (int delay : {0, 3}) {
        SessionOptions o;
        o.delay = delay;
        Match m({50, 0, 0, 0, 1}, o, {});
        std::int64_t pressedAt = -1, shownAt = -1;
        m.Run(200, noKeys(), noKeys());
        // Red holds "left" from its frame 220 on; the frame drawn at that tick
        // already has it, or `delay` frames later.
        m.Run(
            40, [](std::int64_t f) { return UnpackStates(Red, f >= 220 ? 1 : 0); }, noKeys(), 0,
            [&](std::int64_t) {
                if (pressedAt < 0 && m.red->NextFrame() > 220)
                    pressedAt = m.red->NextFrame() - 1;
                if (shownAt < 0 && m.redGame.lastDrawnStates.test(2))
                    shownAt = m.red->NextFrame() - 1;
            });
        EXPECT_EQ(pressedAt, 220);
        EXPECT_EQ(shownAt, 220 + delay) << "delay " << delay;
    }
}

// The remote side's keys are guessed as held; a wrong guess is put right by a
// rollback to the first wrong frame, and the frame shown after it is right.
TEST(Rollback, RemoteGuessedAsLastThenCorrected)
{
    Match m({50, 0, 0, 0, 1});
    m.Run(100, noKeys(), noKeys());
    ASSERT_EQ(m.red->Stats().rollbacks, 0); // nothing changed, nothing to correct
    // Blue taps "left" for one frame: red guessed it released, then held.
    m.Run(30, noKeys(), [](std::int64_t f) { return UnpackStates(Blue, f == 110 ? 1 : 0); });
    EXPECT_GE(m.red->Stats().rollbacks, 2);
    EXPECT_GE(m.red->Stats().lastRollback, 4); // about half a round trip of frames
    EXPECT_LE(m.red->Stats().maxRollback, 8);
    m.Run(20, noKeys(), noKeys());
    EXPECT_EQ(m.redGame.state.blue, -1);
    EXPECT_EQ(m.blueGame.state.blue, -1);
}

// The host's handler is announced by its input long before its event comes (a
// reliable packet resent): the guest must not confirm the frames before it on
// the guesses it ran them with, whatever arrives first.
TEST(Rollback, HandlerEventAfterItsInputConfirmsNothingGuessed)
{
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        LinkConditions c{30, 20, 0, 0, seed};
        c.lateReliable = 1;
        c.resendMs = 300;
        Match m(c);
        for (std::int64_t f = 100; f < 1500; f += 200)
            m.redEvents[f] = HandlerEvent{EventCode::Escape, 0, {}};
        m.Run(1800, randomKeys(Red, seed), randomKeys(Blue, seed + 10));
        m.Run(100, noKeys(), noKeys());
        ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
        ASSERT_FALSE(m.blue->Ended()) << m.blue->End().message;
        const auto &rc = m.redGame.confirmed, &bc = m.blueGame.confirmed;
        const std::size_t common = std::min(rc.size(), bc.size());
        ASSERT_GT(common, std::size_t(1500));
        for (std::size_t i = 0; i < common; ++i)
            ASSERT_EQ(rc[i], bc[i]) << "seed " << seed << " frame " << i;
        EXPECT_EQ(m.blueGame.handlerRuns, 7);
        expectReplayGivesTheSame(bc);
    }
}

TEST(Rollback, SilentPeerStopsTheGuessesAtTheWindow)
{
    Match m({});
    // Blue never steps: red runs its window of guesses and then waits.
    for (int t = 0; t < 30; ++t, m.now += 10) {
        const auto tick = m.red->Step({}, std::nullopt, m.now);
        EXPECT_EQ(tick, t < 8 ? RollbackSession::Tick::Ran : RollbackSession::Tick::WaitedForInput)
            << "tick " << t;
    }
    EXPECT_EQ(m.red->NextFrame(), 8);
    EXPECT_EQ(m.red->Stats().waits, 22);
}

TEST(Rollback, ThePeerAheadWaitsUntilBothAreWithinTwoFrames)
{
    // Blue starts a quarter of a second late; red must let it catch up.
    Match m({20, 0, 0, 0, 1});
    m.Run(600, randomKeys(Red, 1), randomKeys(Blue, 2), 25);
    EXPECT_GT(m.red->Stats().waits, 0);
    EXPECT_LT(std::abs(m.red->Stats().framesAhead), 2.5);
    EXPECT_LT(std::abs(m.blue->Stats().framesAhead), 2.5);
    EXPECT_LE(std::abs(m.red->NextFrame() - m.blue->NextFrame()), 3);
}

TEST(Rollback, DesyncStopsBothNamingTheFrame)
{
    Match m({10, 0, 0, 0, 1});
    m.blueGame.skewAt = 250;
    m.Run(450, randomKeys(Red, 3), randomKeys(Blue, 4));
    ASSERT_TRUE(m.red->Ended());
    ASSERT_TRUE(m.blue->Ended());
    EXPECT_EQ(m.red->End().reason, EndReason::Desync);
    EXPECT_EQ(m.blue->End().reason, EndReason::Desync);
    EXPECT_EQ(m.red->End().frame, 300);
    EXPECT_EQ(m.blue->End().frame, 300);
    EXPECT_NE(m.red->End().message.find("frame 300"), std::string::npos);
}

// A sound starts once for its frame: a re-run does not start it again, and one
// that only the corrected run plays starts then, late.
TEST(Rollback, SoundsStartOncePerFrame)
{
    Match m({60, 30, 0.05, 0.05, 9});
    m.Run(800, randomKeys(Red, 5), randomKeys(Blue, 6));
    m.Run(50, noKeys(), noKeys());
    auto expected = std::vector<std::int64_t>();
    for (const auto &c : m.redGame.confirmed)
        if (c.input.states.test(9))
            expected.push_back(c.frame);
    for (ToyGame *g : {&m.redGame, &m.blueGame}) {
        std::vector<std::int64_t> played = g->played;
        std::sort(played.begin(), played.end());
        // Every confirmed frame with the key started its sound; no frame twice.
        EXPECT_TRUE(std::adjacent_find(played.begin(), played.end()) == played.end());
        EXPECT_TRUE(std::includes(played.begin(), played.end(), expected.begin(), expected.end()));
    }
    EXPECT_GT(m.redGame.runs, m.red->NextFrame()); // there were re-runs
}

TEST(Rollback, LeavingAndSilenceEndTheMatch)
{
    {
        Match m({30, 0, 0, 0, 1});
        m.Run(100, noKeys(), noKeys());
        m.blue->Leave();
        m.Run(20, noKeys(), noKeys());
        EXPECT_EQ(m.red->End().reason, EndReason::PeerLeft);
        EXPECT_EQ(m.blue->End().reason, EndReason::Left);
    }
    {
        Match m({30, 0, 0, 0, 1});
        m.Run(100, noKeys(), noKeys());
        // Blue's machine goes away without a word.
        for (int t = 0; t < 600 && !m.red->Ended(); ++t, m.now += 10)
            m.red->Step({}, std::nullopt, m.now);
        EXPECT_EQ(m.red->End().reason, EndReason::Lost);
    }
}

// A peer that says one thing and then another about the same frame, or sends
// input far beyond the match, is not believed: the packets are dropped.
TEST(Rollback, InconsistentInputIsDropped)
{
    Match m({});
    m.Run(50, noKeys(), noKeys());
    const ToyState before = m.redGame.state;
    const auto dropped = m.red->Stats().dropped;
    auto send = [&](const Packet &p) { m.red->Receive(Encode(p), m.now); };
    send(Inputs{999, 50, 0, 0, 40, {1, 1, 1}});              // rewrites frames blue gave already
    send(Inputs{999, 50, 0, 0, 500, {1}});                   // far beyond the match
    send(Inputs{999, 50, 0, 100000, 50, {}});                // acknowledges frames never sent
    send(Event{30, HandlerEvent{EventCode::Escape, 0, {}}}); // a handler at a frame that had none
    send(Checksum{37, 1});                                   // not a checked frame
    EXPECT_EQ(m.red->Stats().dropped, dropped + 5);
    m.Run(50, noKeys(), noKeys());
    EXPECT_EQ(m.red->Stats().dropped, dropped + 5);
    EXPECT_GT(m.redGame.state.frames, before.frames);
    EXPECT_FALSE(m.red->Ended());
    const auto &rc = m.redGame.confirmed, &bc = m.blueGame.confirmed;
    ASSERT_GT(std::min(rc.size(), bc.size()), std::size_t(90));
    EXPECT_TRUE(std::equal(rc.begin(), rc.begin() + 90, bc.begin()));
}

TEST(SyncTest, PassesADeterministicGameAndCatchesAHiddenValue)
{
    for (int depth : {1, 4, 8}) {
        ToyGame good;
        SyncTest st(good, depth);
        for (std::int64_t f = 0; f < 500; ++f) {
            FrameInput in;
            in.states = RandomStates(Red, 1, f) | RandomStates(Blue, 2, f);
            ASSERT_TRUE(st.Step(in)) << "depth " << depth << " frame " << f;
        }
        EXPECT_EQ(good.state.frames, 500);
        EXPECT_EQ(good.drawn, 500);
        EXPECT_EQ(good.runs, 500 + 500 * std::int64_t(depth) - depth * (depth - 1) / 2);
    }
    ToyGame bad;
    SyncTest st(bad, 4);
    FrameInput in;
    for (int f = 0; f < 10; ++f)
        st.Step(in);
    bad.hiddenDrift = true; // from frame 10 on, a re-run no longer matches
    EXPECT_FALSE(st.Step(in));
    EXPECT_EQ(st.FailedFrame(), 7);
}

} // namespace
