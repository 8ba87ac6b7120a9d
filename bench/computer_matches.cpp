// How well the computer plays and what it costs: seeded matches to 5 frags
// without a window, the computer against a simple baseline player and against
// itself, with the computer's decision time per frame.
//
//   bench_computer_matches [MATCHES]   (default 200)
#include "assets/Catalogue.h"
#include "core/ComputerPlayer.h"
#include "core/MatchCore.h"
#include "platform/TPictureCollection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Always walking from limit to limit, and throwing whenever it can: the moment
// it holds its disk, and to get up at once when it is down.
class Baseline
{
  public:
    explicit Baseline(bool red) : red_(red) {}
    TDXInputStates Decide(const ComputerView &view)
    {
        const ComputerFighter &me = red_ ? view.red : view.blue;
        TDXInputStates states;
        if (me.x <= 30)
            right_ = true;
        if (me.x >= 552)
            right_ = false;
        const int left = red_ ? isLeft : isButton1 + 3;
        const int throw0 = red_ ? isButton1 : isButton1 + 5;
        states.set(right_ ? left + 1 : left);
        if (me.guard || (me.dead && !me.shot) || holdNext_) {
            states.set(throw0 + key_);
            holdNext_ = me.dead; // hold a getting-up throw one more frame so it flies
            if (!me.dead)
                key_ = (key_ + 1) % 3;
        }
        return states;
    }

  private:
    bool red_;
    bool right_ = true, holdNext_ = false;
    int key_ = 0;
};

struct Result {
    bool finished = false, redWon = false;
    long long frames = 0;
};

struct Timing {
    std::vector<double> decideMicros;
};

constexpr int kFragLimit = 5;
constexpr long long kFrameCap = 300000; // 50 minutes of play at 10 ms a frame

// One match; `redComputer`/`blueComputer` choose who steers, the other side is
// the baseline.
Result playMatch(TPictureCollection &images, std::uint64_t seed, bool redComputer,
                 bool blueComputer, Timing *timing)
{
    MatchCore match(images);
    match.EditState().RandSeed = std::uint32_t(seed * 2654435761u);
    MatchSettings settings{QString::number(kFragLimit),
                           QStringLiteral("Red"),
                           QStringLiteral("Blue"),
                           true,
                           true,
                           redComputer,
                           blueComputer,
                           seed};
    match.StartMatch(settings);
    Baseline redBase(true), blueBase(false);
    Result result;
    while (result.frames < kFrameCap && !match.Display().winnerShown) {
        const auto v0 = std::chrono::steady_clock::now();
        const ComputerView view = match.View();
        const auto v1 = std::chrono::steady_clock::now();
        double micros = std::chrono::duration<double, std::micro>(v1 - v0).count();
        TDXInputStates states;
        if (!redComputer)
            states |= redBase.Decide(view);
        if (!blueComputer)
            states |= blueBase.Decide(view);
        if (timing) { // the same decisions the core makes, timed on copies
            for (bool red : {true, false}) {
                std::optional<ComputerPlayer> copy = match.Computer(red);
                if (!copy)
                    continue;
                const auto t0 = std::chrono::steady_clock::now();
                const TDXInputStates chosen = copy->Decide(view, 10);
                const auto t1 = std::chrono::steady_clock::now();
                if (chosen.none() && chosen.any()) // keep the call
                    std::abort();
                micros += std::chrono::duration<double, std::micro>(t1 - t0).count();
            }
            timing->decideMicros.push_back(micros);
        }
        match.Frame(states, 10, nullptr);
        ++result.frames;
    }
    result.finished = match.Display().winnerShown;
    result.redWon = match.State().RedFrags == kFragLimit;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const int matches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    TPictureCollection images;
    FillImageList(images);

    // The computer against the baseline, on either side in turn.
    int computerWins = 0, unfinished = 0;
    long long frames = 0;
    Timing timing;
    for (int i = 0; i < matches; ++i) {
        const bool computerRed = i % 2 == 0;
        const Result r = playMatch(images, std::uint64_t(i) + 1, computerRed, !computerRed,
                                   i < 20 ? &timing : nullptr);
        unfinished += !r.finished;
        if (!r.finished && std::getenv("SHOW_UNFINISHED")) // to look into one
            std::printf("unfinished: seed %d\n", i + 1);
        computerWins += r.finished && r.redWon == computerRed;
        frames += r.frames;
    }
    std::printf("computer vs baseline: %d matches, computer won %d (%.1f %%), unfinished %d, "
                "mean length %.0f frames\n",
                matches, computerWins, 100.0 * computerWins / matches, unfinished,
                double(frames) / matches);

    int redWins = 0;
    unfinished = 0;
    frames = 0;
    for (int i = 0; i < matches; ++i) {
        const Result r =
            playMatch(images, std::uint64_t(i) + 1001, true, true, i < 20 ? &timing : nullptr);
        unfinished += !r.finished;
        if (!r.finished && std::getenv("SHOW_UNFINISHED")) // to look into one
            std::printf("unfinished: seed %d\n", i + 1001);
        redWins += r.finished && r.redWon;
        frames += r.frames;
    }
    std::printf(
        "computer vs computer: %d matches, red won %d (%.1f %%), blue won %d, unfinished %d, "
        "mean length %.0f frames\n",
        matches, redWins, 100.0 * redWins / matches, matches - unfinished - redWins, unfinished,
        double(frames) / matches);

    std::vector<double> &t = timing.decideMicros;
    std::sort(t.begin(), t.end());
    double sum = 0;
    for (double v : t)
        sum += v;
    if (!t.empty())
        std::printf("the computer's time per frame (its view and decisions) over %zu frames: mean "
                    "%.2f us, median %.2f us, "
                    "99th percentile %.2f us, max %.2f us\n",
                    t.size(), sum / double(t.size()), t[t.size() / 2], t[t.size() * 99 / 100],
                    t.back());
    return 0;
}
