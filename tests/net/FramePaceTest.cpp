// When a net match's frames are due, on a clock of the test's own: a wait for
// input keeps its time, the frames after it catch up four a tick, and time lost
// further back than the bound stays lost.
#include "net/FramePace.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace net;

namespace
{

// The frames each tick ran, ticking every `everyMs` from 0 to `untilMs`; the
// steps wait for input before `inputFromMs`.
std::vector<int> framesATick(FramePace &pace, std::uint64_t everyMs, std::uint64_t untilMs,
                             std::uint64_t inputFromMs)
{
    std::vector<int> ran;
    for (std::uint64_t now = 0; now <= untilMs; now += everyMs)
        ran.push_back(pace.Tick(now, [&] {
            return now < inputFromMs ? FramePace::Step::Waits : FramePace::Step::Ran;
        }));
    return ran;
}

int sum(const std::vector<int> &v)
{
    int n = 0;
    for (int x : v)
        n += x;
    return n;
}

TEST(FramePace, AWaitForInputKeepsItsTimeAndTheFramesAfterCatchUpFourATick)
{
    // Input comes 100 ms late; the pump ticks every 4 ms.
    FramePace pace;
    pace.Start(0);
    const std::vector<int> ran = framesATick(pace, 4, 400, 100);
    for (std::size_t t = 0; t < 25; ++t) // before 100 ms
        EXPECT_EQ(ran[t], 0) << "tick " << t;
    // The eleven frames due by then run four a tick, then one each 10 ms.
    EXPECT_EQ(ran[25], 4);
    EXPECT_EQ(ran[26], 4);
    EXPECT_EQ(ran[27], 3);
    for (int r : ran)
        EXPECT_LE(r, FramePace::kMostStepsATick);
    // No frame slot was lost to the wait: by 400 ms, frames 0 to 40 ran.
    EXPECT_EQ(sum(ran), 41);
    EXPECT_EQ(pace.NextMs(), 410u);
    // A match that ended runs nothing and keeps the slot where it was.
    EXPECT_EQ(pace.Tick(500, [] { return FramePace::Step::Stop; }), 0);
    EXPECT_EQ(pace.NextMs(), 410u);
}

TEST(FramePace, TimeLostFurtherBackThanTheBoundStaysLost)
{
    // The machine holds the pump up after frame 0 until `stallEndMs`. That
    // tick runs four frames (next due at 50 ms); whatever is more than the
    // bound behind then is given up.
    struct Case {
        std::optional<std::uint64_t> mostCatchUpMs; // none: a player's
        std::uint64_t stallEndMs, nextMs;
    };
    for (const Case &c : {Case{{}, 250, 50}, Case{{}, 251, 251}, Case{{}, 100, 50},
                          Case{50, 100, 50}, Case{50, 101, 101}}) {
        FramePace pace = c.mostCatchUpMs ? FramePace(*c.mostCatchUpMs) : FramePace();
        pace.Start(0);
        const auto run = [] { return FramePace::Step::Ran; };
        EXPECT_EQ(pace.Tick(0, run), 1);
        EXPECT_EQ(pace.Tick(c.stallEndMs, run), 4);
        EXPECT_EQ(pace.NextMs(), c.nextMs)
            << "bound " << c.mostCatchUpMs.value_or(0) << ", held up until " << c.stallEndMs;
    }
}

} // namespace
