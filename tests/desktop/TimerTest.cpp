#include "desktop/Application.h"
#include "desktop/TDXTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <vector>

namespace
{

struct TimerTest : testing::Test {
    std::uint64_t now = 0;
    TDXTimer timer;
    std::vector<int> lags;
    void SetUp() override
    {
        timer.SetClock([this] { return now; });
        timer.OnTimer = [this](std::int32_t lag) { lags.push_back(lag); };
    }
};

TEST_F(TimerTest, LagCountsFromEnablingAtLeastOne)
{
    now = 500;
    timer.SetEnabled(true);
    now = 530;
    timer.Tick();
    timer.Tick(); // no time passed: raised to 1
    now = 537;
    timer.Tick();
    EXPECT_EQ(lags, (std::vector<int>{30, 1, 7}));
}

TEST_F(TimerTest, EnablingAgainKeepsTheReferenceAndDisabledTimersDoNotTick)
{
    now = 100;
    timer.SetEnabled(true);
    now = 150;
    timer.SetEnabled(true); // already on: nothing changes
    timer.Tick();
    timer.SetEnabled(false);
    timer.Tick();
    now = 400;
    timer.SetEnabled(true); // a fresh start counts from here
    now = 410;
    timer.Tick();
    EXPECT_EQ(lags, (std::vector<int>{50, 10}));
}

TEST_F(TimerTest, NoTimeIsLostBetweenTicks)
{
    // A clock that moves on by 3 ms at every read: the lag counts of the ticks add
    // up to the whole time from enabling to the last tick's read of the clock.
    std::vector<std::uint64_t> reads;
    timer.SetManual(true);
    timer.SetClock([&] {
        now += 3;
        reads.push_back(now);
        return now;
    });
    timer.SetEnabled(true);
    const std::uint64_t enabledAt = reads.back();
    for (int i = 0; i < 5; ++i) {
        timer.Tick();
        const std::uint64_t tickedAt = reads.back();
        int total = 0;
        for (int lag : lags)
            total += lag;
        EXPECT_EQ(std::uint64_t(total), tickedAt - enabledAt) << "after tick " << i + 1;
    }
}

TEST_F(TimerTest, ClockWrapAroundDoesNoHarm)
{
    now = 0xFFFFFFF0ull;
    timer.SetEnabled(true);
    now = 0x100000010ull; // past the 32-bit wrap
    timer.Tick();
    EXPECT_EQ(lags, (std::vector<int>{32}));
}

TEST(TimerLoop, DisablingInsideATickStopsFurtherTicks)
{
    TDXTimer timer;
    timer.SetFrameRate(0);
    int ticks = 0;
    timer.OnTimer = [&](std::int32_t) {
        if (++ticks == 3)
            timer.SetEnabled(false);
    };
    timer.SetEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 3);
}

} // namespace

namespace
{

TEST(TimerLoop, FramesWaitWhileAnErrorBoxIsUp)
{
    TDXTimer timer;
    timer.SetFrameRate(0);
    std::vector<int> lags;
    timer.OnTimer = [&](std::int32_t lag) { lags.push_back(lag); };
    // A box that stays up for 150 ms, running the loop as a real one does.
    Application::SetErrorReporter([](const QString &, const QString &) {
        QElapsedTimer up;
        up.start();
        while (up.elapsed() < 150)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    timer.SetEnabled(true);
    Application::ShowException("boom");
    Application::SetErrorReporter(nullptr);
    EXPECT_TRUE(lags.empty()) << "no frame ran while the box was up";
    QElapsedTimer clock;
    clock.start();
    while (lags.empty() && clock.elapsed() < 1000)
        QCoreApplication::processEvents();
    ASSERT_FALSE(lags.empty());
    EXPECT_GE(lags.front(), 150) << "the first frame after counts the time the box was up";
    timer.SetEnabled(false);
}

} // namespace
