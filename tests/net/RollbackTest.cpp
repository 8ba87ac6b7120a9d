// The rollback session between two peers of the toy game, over simulated links.
#include "LinkSim.h"

#include <gtest/gtest.h>
#include <set>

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
    // The two stay close once they have met, the window of 8 filling now and
    // then on the bad links (the within-a-frame rule is pinned below).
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
        // Read, then drawn `delay` ticks of 10 ms later (the key-to-screen lag),
        // later by the ticks red waited for blue to catch up at the start.
        const std::int64_t waits = m.red->Stats().waits;
        EXPECT_EQ(m.red->Stats().keysShown, 240 - delay - waits);
        EXPECT_NEAR(m.red->Stats().keyLagMs, 10.0 * delay, 1.0);
        EXPECT_EQ(m.red->Stats().keyLagMaxMs, 10u * unsigned(delay + waits));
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

// A peer that waits is stepped again each time its pump looks (every
// millisecond here): it says its input again once a frame slot, as a running
// match sends it, and not each look; what is new goes at once.
TEST(Rollback, AWaitSaysItsInputAgainOnceAFrameSlot)
{
    Match m({});
    const auto inputsSent = [&m] {
        int n = 0;
        for (const Outgoing &o : m.red->TakeOutgoing())
            n += o.bytes[0] == std::uint8_t(Kind::Inputs);
        return n;
    };
    // Blue is silent: red runs its window of guesses at once, then waits.
    std::vector<int> sent;
    for (int t = 0; t < 1000; ++t, ++m.now) {
        m.red->Step({}, std::nullopt, m.now);
        sent.push_back(inputsSent());
    }
    EXPECT_EQ(m.red->NextFrame(), 8);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(sent[std::size_t(t)], 1) << "the frame run at " << t << " ms";
    int waiting = 0;
    for (std::size_t t = 8; t < sent.size(); ++t)
        waiting += sent[t];
    // 992 ms of waiting: the first look takes red's input for its next frame
    // and says it, then once each 10 ms.
    EXPECT_EQ(waiting, 100);
    // Blue's first frame comes, 2 ms after red's last word: red, far ahead, waits
    // for blue to catch up, and says at once that it holds the frame.
    m.blue->Step({}, std::nullopt, m.now);
    for (Outgoing &o : m.blue->TakeOutgoing())
        m.red->Receive(o.bytes, m.now);
    EXPECT_EQ(m.red->Step({}, std::nullopt, m.now), RollbackSession::Tick::WaitedForSync);
    EXPECT_EQ(inputsSent(), 1);
    EXPECT_EQ(m.red->Step({}, std::nullopt, ++m.now), RollbackSession::Tick::WaitedForSync);
    EXPECT_EQ(inputsSent(), 0);
}

// Blue starts late, by a quarter of a second or by two frames; red lets it
// catch up, and from then on the two run within a frame of each other, on a
// steady link and a jittery one (with the game's window, so that no peer
// waits for input).
TEST(Rollback, ThePeerAheadWaitsUntilBothAreWithinAFrame)
{
    for (const LinkConditions &link :
         {LinkConditions{20, 0, 0, 0, 1}, LinkConditions{60, 40, 0.05, 0.02, 2}})
        for (const int blueLate : {25, 2}) {
            SessionOptions ro, bo;
            ro.window = bo.window = kMaxWindow;
            Match m(link, ro, bo);
            int worst = 0;
            m.Run(1500, randomKeys(Red, 1), randomKeys(Blue, 2), blueLate, [&](std::int64_t t) {
                if (t >= 500) // both peers tick once in each tick: the lead is exact
                    worst =
                        std::max(worst, int(std::abs(m.red->NextFrame() - m.blue->NextFrame())));
            });
            EXPECT_GT(m.red->Stats().waits, 0);
            EXPECT_LE(worst, 1) << "jitter " << link.jitterMs << ", blue late " << blueLate;
            EXPECT_LE(std::abs(m.red->Stats().framesAhead), 1.5);
        }
}

// A round trip longer than a packet's frames (360 ms, 36 frames), with the
// delay and window it needs: once met, neither peer waits, as each packet but
// every other carries the newest frames.
TEST(Rollback, ALongRoundTripRunsWithoutWaitsGivenItsDelay)
{
    SessionOptions ro, bo;
    ro.window = bo.window = kMaxWindow;
    ro.delay = bo.delay = kMaxDelay;
    Match m({180, 0, 0.02, 0, 3}, ro, bo);
    std::int64_t waitsAtStart = 0;
    m.Run(2000, randomKeys(Red, 1), randomKeys(Blue, 2), 0, [&](std::int64_t t) {
        if (t == 500)
            waitsAtStart = m.red->Stats().waits + m.blue->Stats().waits;
    });
    EXPECT_EQ(m.red->Stats().waits + m.blue->Stats().waits, waitsAtStart);
    EXPECT_GT(m.red->ConfirmedFrames(), 1900);
}

// A side whose input is asked frame by frame (a scripted peer) keeps every
// frame of it while the automatic delay grows on a 300 ms round trip: each
// frame is asked once and in order, and the other peer confirms each with the
// keys and the handler given for it (on a 440 ms round trip).
TEST(Rollback, TheAutomaticDelayAsksEachFrameOnceAndKeepsItsKeys)
{
    SessionOptions ro, bo;
    ro.autoDelay = bo.autoDelay = true;
    Match m({220, 0, 0.05, 0, 4}, ro, bo);
    const HandlerEvent restart{EventCode::Restart, 0, {}};
    std::vector<std::int64_t> asked;
    int mostDelay = 0;
    const RollbackSession::LocalSource redKeys = [&](std::int64_t frame) {
        asked.push_back(frame);
        RollbackSession::LocalFrame given{RandomStates(Red, 7, frame), std::nullopt};
        if (frame == 700)
            given.event = restart;
        return given;
    };
    for (int t = 0; t < 1500; ++t, m.now += 10) {
        m.link.Deliver(m.link.blueToRed, *m.red, m.now);
        m.red->Step(redKeys, m.now);
        m.link.Carry(*m.red, m.link.redToBlue, m.now);
        m.link.Deliver(m.link.redToBlue, *m.blue, m.now);
        m.blue->Step(RandomStates(Blue, 8, m.blue->NextFrame()), std::nullopt, m.now);
        m.link.Carry(*m.blue, m.link.blueToRed, m.now);
        mostDelay = std::max(mostDelay, m.red->Stats().delay);
    }
    EXPECT_GT(mostDelay, 0);
    ASSERT_GT(asked.size(), std::size_t(1200));
    for (std::size_t i = 0; i < asked.size(); ++i)
        ASSERT_EQ(asked[i], std::int64_t(i));
    const auto &bc = m.blueGame.confirmed;
    ASSERT_GT(bc.size(), std::size_t(1200));
    for (const auto &c : bc) {
        const TDXInputStates reds = c.input.states & UnpackStates(Red, 0xff);
        ASSERT_EQ(reds, RandomStates(Red, 7, c.frame)) << "frame " << c.frame;
        ASSERT_EQ(c.input.events[Red].has_value(), c.frame == 700) << "frame " << c.frame;
    }
}

// The automatic delay: none while the window of 16 guessed frames covers half
// the round trip (to 300 ms with loss), then a frame for each 10 ms more, up
// to 8; a jittery link takes more than a steady one of the same mean.
TEST(Rollback, TheAutomaticDelayTakesWhatTheWindowCannotCover)
{
    const auto settled = [](LinkConditions link) {
        SessionOptions o;
        o.autoDelay = true;
        Match m(link, o, o);
        m.Run(2000, randomKeys(Red, 1), randomKeys(Blue, 2));
        EXPECT_FALSE(m.red->Ended()) << m.red->End().message;
        return std::pair(m.red->Stats().delay, m.blue->Stats().delay);
    };
    struct Case {
        LinkConditions link;
        int delay;
    };
    for (const Case &c :
         {Case{{10, 0, 0, 0, 1}, 0}, Case{{100, 0, 0.05, 0, 2}, 0}, Case{{150, 0, 0.05, 0, 3}, 0},
          Case{{200, 0, 0, 0, 4}, 4}, Case{{400, 0, 0, 0, 6}, kMaxDelay}})
        EXPECT_EQ(settled(c.link), std::pair(c.delay, c.delay)) << c.link.delayMs << " ms each way";
    // 165 ms each way, steady or 150 to 180 ms.
    EXPECT_GT(settled({150, 30, 0, 0, 5}).first, settled({165, 0, 0, 0, 5}).first);
}

// A peer that starts a second late answers the pings it missed all at once:
// those round trips are its start, not the link's, and choose no delay.
TEST(Rollback, ALateStartChoosesNoDelay)
{
    SessionOptions o;
    o.autoDelay = true;
    Match m({10, 0, 0, 0, 1}, o, o);
    int mostDelay = 0;
    m.Run(1000, randomKeys(Red, 1), randomKeys(Blue, 2), 100,
          [&](std::int64_t) { mostDelay = std::max(mostDelay, m.red->Stats().delay); });
    EXPECT_EQ(mostDelay, 0) << "round trip " << m.red->Stats().roundTripMs;
    EXPECT_LT(m.red->Stats().roundTripMs, 40);
}

// What a tick draws: the frame it runs, never the frames a correction runs again
// before it; and a tick that waits draws the newest frame again when a
// correction changed it, so the window never goes on showing a wrong guess.
TEST(Rollback, EachTickDrawsItsNewestFrameOnceAndOnlyWhenItChanged)
{
    Match m({60, 30, 0.05, 0, 7});
    std::int64_t drawn = 0, waits = 0, rollbacks = 0;
    int ranCorrected = 0, waitedCorrected = 0, waitedUnchanged = 0;
    m.Run(1500, randomKeys(Red, 1), randomKeys(Blue, 2), 0, [&](std::int64_t t) {
        const auto &now = m.red->Stats();
        const bool waited = now.waits > waits, corrected = now.rollbacks > rollbacks;
        const std::int64_t newDraws = m.redGame.drawn - drawn;
        ranCorrected += !waited && corrected;
        waitedCorrected += waited && corrected;
        waitedUnchanged += waited && !corrected;
        EXPECT_EQ(newDraws, waited && !corrected ? 0 : 1) << "tick " << t;
        if (newDraws > 0) {
            EXPECT_EQ(m.redGame.lastDrawnFrame, m.red->NextFrame() - 1) << "tick " << t;
        }
        drawn = m.redGame.drawn;
        waits = now.waits;
        rollbacks = now.rollbacks;
    });
    ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
    EXPECT_GT(ranCorrected, 0);
    EXPECT_GT(waitedCorrected, 0);
    EXPECT_GT(waitedUnchanged, 0);
}

// The peer's frame is news from half a round trip ago: the lead a peer sends is
// its lead over the other whatever the round trip, not that plus the time the
// news took (the error is the same on a near and on a far link).
TEST(Rollback, TheLeadSentCountsTheHalfRoundTripThePeersFrameTook)
{
    std::vector<double> errors;
    for (int oneWayMs : {20, 100}) {
        SessionOptions o;
        o.autoDelay = true;
        Match m({oneWayMs, 0, 0, 0, 1}, o, o);
        m.Run(300, randomKeys(Red, 1), randomKeys(Blue, 2), 20);
        // Red's input packets of 200 more ticks, each beside red's lead as it sends.
        double error = 0;
        int samples = 0;
        for (int t = 0; t < 200; ++t, m.now += 10) {
            m.link.Deliver(m.link.blueToRed, *m.red, m.now);
            m.red->Step(RandomStates(Red, 1, m.red->NextFrame()), std::nullopt, m.now);
            for (Outgoing &out : m.red->TakeOutgoing()) {
                if (auto p = Decode(out.bytes, Red); p && std::holds_alternative<Inputs>(*p)) {
                    error += std::get<Inputs>(*p).ahead / 4.0 -
                             double(m.red->NextFrame() - m.blue->NextFrame());
                    ++samples;
                }
                m.link.Carry(std::move(out), m.link.redToBlue, m.now);
            }
            m.link.Deliver(m.link.redToBlue, *m.blue, m.now);
            m.blue->Step(RandomStates(Blue, 2, m.blue->NextFrame()), std::nullopt, m.now);
            m.link.Carry(*m.blue, m.link.blueToRed, m.now);
        }
        ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
        ASSERT_GT(samples, 100);
        errors.push_back(error / samples);
    }
    EXPECT_NEAR(errors[1], errors[0], 0.75) << "the lead's error on a 20 ms and a 100 ms link";
}

// The loss figure is the share of the peer's input packets missing from the
// newest 256 sequence numbers it sent, counted from the oldest that came.
TEST(Rollback, TheLossFigureSpansTheNewest256NumbersThatCame)
{
    Match m({});
    // Blue's input packets, each with its newest eight frames of no keys, sent
    // every 10 ms; those numbered in `lost` never come.
    std::uint32_t seq = 0;
    auto blueSends = [&](int count, const std::set<std::uint32_t> &lost) {
        for (int i = 0; i < count; ++i, ++seq, m.now += 10) {
            if (!lost.count(seq)) {
                Inputs p;
                p.seq = seq;
                p.senderFrame = seq + 1;
                p.first = seq >= 7 ? seq - 7 : 0;
                p.entries.assign(seq + 1 - p.first, 0);
                m.red->Receive(Encode(p), m.now);
            }
            m.red->Step({}, std::nullopt, m.now);
            m.red->TakeOutgoing();
        }
    };
    const struct {
        int count;
        std::set<std::uint32_t> lost;
        double figure;
    } steps[] = {
        {20, {5, 9, 13}, 3.0 / 20},   // numbers 0 to 19: three of twenty missing
        {236, {100, 200}, 5.0 / 256}, // 0 to 255: the whole span
        {6, {}, 4.0 / 256},           // 6 to 261: number 5 fell out
        {200, {}, 0.0},               // every loss fell out
    };
    for (const auto &step : steps) {
        blueSends(step.count, step.lost);
        ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
        EXPECT_DOUBLE_EQ(m.red->Stats().packetLoss, step.figure) << "after number " << seq - 1;
    }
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

TEST(Rollback, LeavingEndsTheMatchForBoth)
{
    Match m({30, 0, 0, 0, 1});
    m.Run(100, noKeys(), noKeys());
    m.blue->Leave();
    m.Run(20, noKeys(), noKeys());
    EXPECT_EQ(m.red->End().reason, EndReason::PeerLeft);
    EXPECT_EQ(m.blue->End().reason, EndReason::Left);
}

// A side that has played its last frame leaves once the peer holds them all
// final too, as a scripted peer does. What it knows of the peer (by the frame
// the peer runs) is never more than the peer holds, tick by tick, over a link
// whose window fills now and then; and it is enough when the event of a
// handler in the last frame needs a resend three seconds late: the Quit, which
// follows that event on the reliable channel, never ends the peer before it
// ran that frame. (Leaving once only this side held them final, a second
// after its last frame, ends the peer there: the event and the Quit come
// together.)
TEST(Rollback, ASideLeavesOnceThePeerHoldsItsLastFramesFinal)
{
    constexpr std::int64_t kLast = 400; // red plays frames 0 to 399, Menu in the last
    for (const std::uint32_t seed : {31u, 32u, 33u}) {
        SCOPED_TRACE(seed);
        SessionOptions ro, bo;
        ro.window = bo.window = kMaxWindow;
        Match m({60, 40, 0.05, 0.05, seed, 0.1, 300, 0.1, 150, 0.02, 12}, ro, bo);
        m.redEvents[20] = HandlerEvent{EventCode::Run, 3, {"5", "Ann", "Bob"}};
        m.redEvents[kLast - 1] = HandlerEvent{EventCode::Menu, 0, {}};
        int overstated = 0, exact = 0, lingered = 0;
        bool heldBack = false;
        const auto redKeys = [](std::int64_t f) {
            return f < kLast ? RandomStates(Red, 3, f) : TDXInputStates();
        };
        m.Run(1500, redKeys, randomKeys(Blue, 4), 0, [&](std::int64_t) {
            for (LinkSim::Packet &p : m.link.redToBlue.inFlight) {
                const auto event = Decode(p.bytes, Red);
                if (!heldBack && event && std::holds_alternative<Event>(*event) &&
                    std::get<Event>(*event).frame == kLast - 1) {
                    p.at += 3000;
                    m.link.redToBlue.lastReliableAt = p.at;
                    heldBack = true;
                }
            }
            if (m.red->Ended())
                return;
            const std::int64_t told = m.red->PeerConfirmedAtLeast();
            overstated += told > m.blue->ConfirmedFrames();
            overstated += m.blue->PeerConfirmedAtLeast() > m.red->ConfirmedFrames();
            exact += told > 0 && told == m.blue->ConfirmedFrames();
            // A second after its last frame, at the least, as a script lingers.
            if (m.red->NextFrame() >= kLast && ++lingered > 100 &&
                std::min(m.red->ConfirmedFrames(), told) >= kLast)
                m.red->Leave();
        });
        EXPECT_TRUE(heldBack);
        EXPECT_EQ(overstated, 0);
        EXPECT_GT(exact, 0); // a full window: the peer's frame tells it exactly
        ASSERT_TRUE(m.red->Ended());
        EXPECT_EQ(m.blue->End().reason, EndReason::PeerLeft);
        const auto &bc = m.blueGame.confirmed;
        ASSERT_GE(bc.size(), std::size_t(kLast));
        ASSERT_TRUE(bc[std::size_t(kLast - 1)].input.events[Red]);
        EXPECT_EQ(bc[std::size_t(kLast - 1)].input.events[Red]->code, EventCode::Menu);
        EXPECT_EQ(m.blueGame.handlerRuns, 2);
        for (std::size_t i = 0; i < std::size_t(kLast); ++i)
            ASSERT_EQ(m.redGame.confirmed[i], bc[i]) << "frame " << i;
    }
}

// Both peers step on while nothing passes between them for `ms`.
void cutLink(Match &m, int ms, const std::function<void(int atMs)> &each = {})
{
    m.link.redToBlue.inFlight.clear();
    m.link.blueToRed.inFlight.clear();
    for (int t = 0; t < ms; t += 10, m.now += 10) {
        m.red->Step({}, std::nullopt, m.now);
        m.blue->Step({}, std::nullopt, m.now);
        m.red->TakeOutgoing();
        m.blue->TakeOutgoing();
        if (each)
            each(t + 10);
    }
}

// The guest's program is killed mid-match and started again: the new one says
// what a fresh guest says until the host welcomes it, then both play on from the
// frame of the Welcome, in step, over a bad link. What the old program said of
// frames that were not final is forgotten. The host's confirmed match is
// one match from its first frame, the one an offline run of its inputs gives.
TEST(Rollback, AGuestsNewProgramIsWelcomedAndBothPlayOnInStep)
{
    LinkConditions bad{60, 30, 0.08, 0.03, 21};
    bad.lateReliable = 0.1, bad.resendMs = 150, bad.reorder = 0.1, bad.reorderMs = 80;
    bad.burst = 0.01, bad.burstLength = 6;
    Match m(bad);
    m.redEvents[40] = HandlerEvent{EventCode::Run, 3, {"5", "Ann", "Bob"}};
    m.Run(690, randomKeys(Red, 5), randomKeys(Blue, 6));
    // Its last handler is announced in its input, and the program dies before
    // the handler itself gets through: those frames can never be final.
    const std::int64_t lastHandlerAt = m.blue->NextFrame();
    m.blueEvents[lastHandlerAt] = HandlerEvent{EventCode::Escape, 0, {}};
    m.Run(3, randomKeys(Red, 5), randomKeys(Blue, 6));
    ASSERT_FALSE(m.red->Ended());

    // Killed: what it had sent is still on the way, but for that handler; the
    // host runs on alone.
    std::erase_if(m.link.blueToRed.inFlight,
                  [](const LinkSim::Packet &p) { return p.bytes[0] == std::uint8_t(Kind::Event); });
    m.blue.reset();
    m.blueGame = ToyGame();
    m.Run(150, randomKeys(Red, 5), randomKeys(Blue, 6), 1 << 30);
    EXPECT_TRUE(m.red->Interrupted(m.now));
    m.link.redToBlue.inFlight.clear(); // sent to the old program's socket
    const std::int64_t finalThen = m.red->ConfirmedFrames();
    EXPECT_LE(finalThen, lastHandlerAt) << "the handler's frame waits for it";
    m.red->PeerReplaced();

    // The new program starts as any guest does (a handler of its own among it),
    // and the host takes none of that for the match.
    m.blue = std::make_unique<RollbackSession>(m.blueGame, SessionOptions{Blue});
    m.blueEvents[3] = HandlerEvent{EventCode::Escape, 0, {}};
    m.Run(30, randomKeys(Red, 5), randomKeys(Blue, 7));
    EXPECT_EQ(m.blue->ConfirmedFrames(), 0);
    ASSERT_TRUE(m.red->CanWelcomePeer());

    // The Welcome: the host's final state, from which the new program goes on.
    const std::int64_t welcomedAt = m.red->ConfirmedFrames();
    m.blueGame = ToyGame();
    m.blueGame.Restore(m.red->ConfirmedState());
    SessionOptions again{Blue};
    again.startFrame = welcomedAt;
    m.blue = std::make_unique<RollbackSession>(m.blueGame, again);
    m.blueEvents[welcomedAt + 300] = HandlerEvent{EventCode::Restart, 0, {}};
    m.Run(1500, randomKeys(Red, 5), randomKeys(Blue, 6));
    ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
    ASSERT_FALSE(m.blue->Ended()) << m.blue->End().message;
    EXPECT_GT(m.red->Stats().dropped, 0); // the fresh start's packets

    const auto &host = m.redGame.confirmed, &guest = m.blueGame.confirmed;
    ASSERT_FALSE(guest.empty());
    EXPECT_EQ(guest.front().frame, welcomedAt);
    ASSERT_GT(guest.size(), 1000u);
    const auto from = std::find_if(host.begin(), host.end(),
                                   [&](const auto &c) { return c.frame == welcomedAt; });
    ASSERT_NE(from, host.end());
    const std::size_t common = std::min(std::size_t(host.end() - from), guest.size());
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(from[std::ptrdiff_t(i)], guest[i]) << "frame " << guest[i].frame;
    // The frames of the host's match, in order, once each; the new program's
    // handler in it, its first program's Escape not.
    for (std::size_t i = 0; i < host.size(); ++i)
        ASSERT_EQ(host[i].frame, std::int64_t(i));
    const auto handlers = std::count_if(
        host.begin(), host.end(), [](const auto &c) { return c.input.events[Blue].has_value(); });
    EXPECT_EQ(handlers, 1) << "the new program's Рестарт only";
    expectReplayGivesTheSame(host);
    // The checksums of the two programs were compared on the way: at least ten.
    EXPECT_GT(m.red->ConfirmedFrames() - welcomedAt, 10 * SessionOptions().checksumEvery);
}

// A link that goes quiet: after a quarter of a second each side knows it is
// interrupted, the figures stay as they were last known, and the match goes on
// where it was when packets come back. Only 20 s of silence ends it.
TEST(Rollback, DropsAreSurvivedAndOnlyLongSilenceEnds)
{
    for (int dropMs : {2000, 15000}) {
        Match m({30, 5, 0, 0, 7});
        m.Run(300, randomKeys(Red, 1), randomKeys(Blue, 2));
        const SessionStats before = m.red->Stats();
        int interruptedAt = -1;
        cutLink(m, dropMs, [&](int at) {
            if (interruptedAt < 0 && m.red->Interrupted(m.now))
                interruptedAt = at;
        });
        EXPECT_GE(interruptedAt, 200) << dropMs;
        EXPECT_LE(interruptedAt, 300) << dropMs;
        ASSERT_FALSE(m.red->Ended()) << dropMs;
        ASSERT_FALSE(m.blue->Ended()) << dropMs;
        EXPECT_EQ(m.red->Stats().framesAhead, before.framesAhead);
        EXPECT_EQ(m.red->Stats().packetLoss, before.packetLoss);
        EXPECT_GE(m.red->SilenceMs(m.now), std::uint64_t(dropMs));

        const std::int64_t stoodAt = m.red->NextFrame();
        m.Run(400, randomKeys(Red, 3), randomKeys(Blue, 4));
        ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
        EXPECT_FALSE(m.red->Interrupted(m.now));
        EXPECT_EQ(m.red->Stats().interruptions, 1);
        EXPECT_GT(m.red->NextFrame(), stoodAt + 350);
        EXPECT_EQ(m.red->Stats().packetLoss, 0) << "the drop is not loss";
        EXPECT_LE(std::abs(m.red->Stats().framesAhead), 1.5);
        const auto &rc = m.redGame.confirmed, &bc = m.blueGame.confirmed;
        const std::size_t common = std::min(rc.size(), bc.size());
        ASSERT_GT(common, std::size_t(stoodAt + 300));
        EXPECT_TRUE(std::equal(rc.begin(), rc.begin() + std::ptrdiff_t(common), bc.begin()));
    }
    Match m({30, 0, 0, 0, 1});
    m.Run(100, noKeys(), noKeys());
    int endedAt = -1;
    cutLink(m, 21000, [&](int at) {
        if (endedAt < 0 && m.red->Ended())
            endedAt = at;
    });
    EXPECT_EQ(m.red->End().reason, EndReason::Lost);
    EXPECT_GT(endedAt, 20000);
    EXPECT_LE(endedAt, 20100);
}

// Packets from the peer (or from anyone in the middle) that no honest peer
// sends. Out of range or contradicting what the peer said before: dropped, the
// match goes on unharmed. A forged claim taken before the peer's own input:
// the peer's real packets contradict it, and the match ends on both sides
// within a second, saying why, instead of each side refusing the other's
// packets for ever.
TEST(Rollback, HostilePacketsAreDroppedOrEndTheMatch)
{
    // Dropped: refused and counted. Outrun: taken, and put right by the peer's
    // next packets. Ends: the match ends on both sides, the reason named.
    enum Outcome { Dropped, Outrun, Ends };
    struct Case {
        const char *what;
        std::function<Packet(const Match &)> packet;
        Outcome outcome;
    };
    const HandlerEvent escape{EventCode::Escape, 0, {}};
    const std::vector<Case> cases = {
        {"input that rewrites frames given already",
         [](const Match &) {
             return Inputs{999, 50, 0, 0, 40, {1, 1, 1}};
         },
         Dropped},
        {"input beyond the sender's frame and delay",
         [](const Match &) {
             return Inputs{999, 50, 0, 0, 58, {0, 0, 0}};
         },
         Dropped},
        {"a sender frame far past what it can run",
         [](const Match &) { return Inputs{999, 200, 0, 0, 195, {0}}; }, Dropped},
        {"acknowledging frames never sent",
         [](const Match &) { return Inputs{999, 50, 0, 100000, 50, {}}; }, Dropped},
        {"a handler at a frame whose input had none",
         [escape](const Match &) {
             return Event{30, escape};
         },
         Dropped},
        {"a checksum of a frame that is not checked",
         [](const Match &) {
             return Checksum{37, 1};
         },
         Dropped},
        // Frames of ours the peer does not hold yet: we must send them all the same.
        {"acknowledging frames not yet received",
         [](const Match &m) {
             const auto at = std::uint32_t(m.blue->NextFrame());
             return Inputs{999, at + 2, 0, std::uint32_t(m.red->NextFrame()), at, {}};
         },
         Outrun},
        // Frames the peer has not given yet, claimed before it: its real input
        // then says otherwise.
        {"input claimed ahead of the peer",
         [](const Match &m) {
             const auto at = std::uint32_t(m.blue->NextFrame());
             return Inputs{999, at, 0, 0, at - 4, {0, 0, 0, 0, 1, 1, 1, 1, 1}};
         },
         Ends},
        // ... so far ahead that the peer refuses our acknowledgement of it and
        // both would wait for each other for ever.
        {"input claimed far ahead of the peer",
         [](const Match &m) {
             const auto at = std::uint32_t(m.blue->NextFrame());
             Inputs p{999, at + 15, 0, 0, at - 4, std::vector<std::uint8_t>(28, 1)};
             std::fill_n(p.entries.begin(), 4, 0);
             return p;
         },
         Ends},
    };
    for (const Case &c : cases) {
        // A lossy link: what the peer lacks must be sent again.
        Match m({10, 0, 0.2, 0, 1});
        m.Run(50, noKeys(), noKeys());
        const auto dropped = m.red->Stats().dropped;
        m.red->Receive(Encode(c.packet(m)), m.now);
        m.Run(200, noKeys(), noKeys());
        if (c.outcome == Ends) {
            // Whichever notices first: the input that changed, or the checksums.
            for (const auto *session : {m.red.get(), m.blue.get()}) {
                const EndReason r = session->End().reason;
                EXPECT_TRUE(r == EndReason::Broken || r == EndReason::Desync) << c.what;
                EXPECT_FALSE(session->End().message.empty()) << c.what;
            }
            continue;
        }
        EXPECT_EQ(m.red->Stats().dropped, dropped + (c.outcome == Dropped)) << c.what;
        ASSERT_FALSE(m.red->Ended()) << c.what << ": " << m.red->End().message;
        ASSERT_FALSE(m.blue->Ended()) << c.what << ": " << m.blue->End().message;
        EXPECT_GT(m.red->NextFrame(), 240) << c.what;
        const auto &rc = m.redGame.confirmed, &bc = m.blueGame.confirmed;
        ASSERT_GT(std::min(rc.size(), bc.size()), std::size_t(230)) << c.what;
        EXPECT_TRUE(std::equal(rc.begin(), rc.begin() + 230, bc.begin())) << c.what;
    }
}

// A peer of another version is refused at its greeting, and both ends stop
// saying why; a greeting of our own version is taken.
TEST(Rollback, APeerOfAnotherVersionIsRefusedAtItsHello)
{
    for (const std::uint16_t version : {std::uint16_t(kProtocolVersion - 1),
                                        std::uint16_t(kProtocolVersion + 1), kProtocolVersion}) {
        Match m({});
        m.Run(5, noKeys(), noKeys());
        m.blue->Send(Hello{version, Blue, "Bob"}, true);
        m.Run(20, noKeys(), noKeys());
        if (version == kProtocolVersion) {
            EXPECT_FALSE(m.red->Ended()) << m.red->End().message;
            ASSERT_TRUE(m.red->PeerHello());
            EXPECT_EQ(m.red->PeerHello()->name, "Bob");
            continue;
        }
        EXPECT_EQ(m.red->End().reason, EndReason::Refused) << version;
        EXPECT_NE(m.red->End().message.find("another version"), std::string::npos)
            << m.red->End().message;
        EXPECT_TRUE(m.blue->Ended()) << "the refused peer is told";
        EXPECT_FALSE(m.red->PeerHello());
    }
}

// A repeat of a real packet with its number moved far ahead says nothing new:
// the loss figure stays true.
TEST(Rollback, RepeatsWithForgedNumbersLeaveTheFiguresTrue)
{
    Match m({20, 0, 0, 0, 1});
    m.Run(100, randomKeys(Red, 1), randomKeys(Blue, 2));
    std::optional<Inputs> real;
    m.blue->Step({}, std::nullopt, m.now);
    for (const Outgoing &o : m.blue->TakeOutgoing())
        if (auto p = Decode(o.bytes, Blue); p && std::holds_alternative<Inputs>(*p))
            real = std::get<Inputs>(*p);
    ASSERT_TRUE(real);
    for (std::uint32_t jump : {100u, 10'000u, 0x7fff'0000u}) {
        Inputs forged = *real;
        forged.seq += jump;
        m.red->Receive(Encode(forged), m.now);
    }
    m.Run(300, randomKeys(Red, 1), randomKeys(Blue, 2));
    ASSERT_FALSE(m.red->Ended()) << m.red->End().message;
    EXPECT_EQ(m.red->Stats().packetLoss, 0);
}

// A man in the middle that mutates, repeats and forges packets both ways: a
// match either goes on in step or ends on both sides with the reason named,
// never freezes.
TEST(Rollback, TamperingNeverFreezesNorDesyncsUnnoticed)
{
    int endedRuns = 0, wholeRuns = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        Match m({40, 20, 0.02, 0.02, seed});
        std::mt19937 rng(seed);
        std::vector<std::vector<std::uint8_t>> seen;
        const double rate = seed <= 4 ? 0.0005 : 0.005;
        m.link.Tamper = [&](std::vector<std::uint8_t> bytes) {
            std::vector<std::vector<std::uint8_t>> out{bytes};
            const double roll = std::uniform_real_distribution<>(0, 1)(rng);
            if (roll < rate) { // a mutated copy
                auto b = bytes;
                b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8));
                out.push_back(std::move(b));
            } else if (roll < 2 * rate && !seen.empty()) { // an old packet again
                out.push_back(seen[rng() % seen.size()]);
            } else if (roll < 3 * rate) { // a forged claim of frames ahead
                if (auto p = Decode(bytes, Blue); p && std::holds_alternative<Inputs>(*p)) {
                    auto in = std::get<Inputs>(*p);
                    in.first = in.senderFrame;
                    in.entries.assign(4, std::uint8_t(rng() & 0x1f));
                    out.push_back(Encode(in));
                }
            }
            if (seen.size() < 500)
                seen.push_back(std::move(bytes));
            return out;
        };
        std::int64_t lastRed = 0, lastBlue = 0;
        for (int second = 0; second < 15; ++second) {
            m.Run(100, randomKeys(Red, seed), randomKeys(Blue, seed + 50));
            for (auto [session, last] :
                 {std::pair{m.red.get(), &lastRed}, std::pair{m.blue.get(), &lastBlue}}) {
                if (!session->Ended()) {
                    EXPECT_GT(session->NextFrame(), *last + 50) << "seed " << seed << " froze";
                }
                *last = session->NextFrame();
            }
            if (m.red->Ended() || m.blue->Ended())
                break;
        }
        if (m.red->Ended() || m.blue->Ended()) {
            ++endedRuns;
            m.link.Tamper = nullptr;
            m.Run(100, noKeys(), noKeys());
            EXPECT_TRUE(m.red->Ended() && m.blue->Ended()) << "seed " << seed;
            for (const auto *session : {m.red.get(), m.blue.get()})
                EXPECT_FALSE(session->End().message.empty()) << "seed " << seed;
            continue;
        }
        ++wholeRuns;
        const auto &rc = m.redGame.confirmed, &bc = m.blueGame.confirmed;
        const std::size_t common = std::min(rc.size(), bc.size());
        ASSERT_GT(common, std::size_t(1400));
        EXPECT_TRUE(std::equal(rc.begin(), rc.begin() + std::ptrdiff_t(common), bc.begin()))
            << "seed " << seed;
    }
    // Both outcomes are reached: the rare tampering lets whole matches through.
    EXPECT_GT(wholeRuns, 0);
    EXPECT_GT(endedRuns, 0);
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
