// How well the computer plays at each level and what it costs: seeded matches to
// 5 frags without a window, against scripted players written against the match
// core (each seeing the screen 200 ms late, as a person does) and against
// itself, with the computer's decision time per frame beside a frame of the
// match without it.
//
//   bench_computer_matches [MATCHES [LEVELS [OPPONENTS]]]
//
// MATCHES per pairing (default 200); LEVELS a comma list of classic, easy,
// normal, strong (default all); OPPONENTS a comma list of baseline, random,
// turtle, counter, sniper, itself (default all).
#include "assets/Catalogue.h"
#include "core/ComputerPlayer.h"
#include "core/MatchCore.h"
#include "core/MatchState.h"
#include "core/RandomPlace.h"
#include "platform/TPictureCollection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kFragLimit = 5;
constexpr long long kFrameCap = 100000; // 16 minutes of play at 10 ms a frame
constexpr std::int32_t kLag = 10;
constexpr std::int32_t kPersonLateMs = 200;
constexpr double kLowest = 30, kHighest = 552; // where walking takes a fighter

// A side's keys: walking left and right, then its three throws.
struct Keys {
    int left, right, throw0;
    int vx[3], vy;
    double startOffsetY;
};
constexpr Keys kRedKeys{isLeft, isRight, isButton1, {0, -5, 5}, 5, 64};
constexpr Keys kBlueKeys{isButton1 + 3, isButton1 + 4, isButton1 + 5, {0, 5, -5}, -5, -64};

// A scripted player: it sees the view it is handed and presses its own keys.
class Scripted
{
  public:
    explicit Scripted(bool red, std::uint64_t seed) : red_(red), rng_(seed) {}
    virtual ~Scripted() = default;
    // `now` is the screen of this frame, `late` the one it takes in.
    virtual TDXInputStates Decide(const ComputerView &now, const ComputerView &late) = 0;

  protected:
    const Keys &keys() const { return red_ ? kRedKeys : kBlueKeys; }
    static const ComputerFighter &meOf(const ComputerView &v, bool red)
    {
        return red ? v.red : v.blue;
    }
    const ComputerFighter &me(const ComputerView &v) const { return meOf(v, red_); }
    const ComputerFighter &foe(const ComputerView &v) const { return meOf(v, !red_); }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Walks towards `x`; stops within 2 pixels.
    void walkTo(TDXInputStates &s, double myX, double x) const
    {
        if (myX < x - 2)
            s.set(keys().right);
        else if (myX > x + 2)
            s.set(keys().left);
    }
    // Where a disk's centre next crosses the line of a fighter standing at `lineY`
    // (the frame and the centre's x), or frame 0 when not within `frames`.
    static std::pair<int, double> crossing(const ComputerView &v, double x, double y, int vx,
                                           int vy, double lineY, int frames)
    {
        const double maxX = v.width - 64, maxY = v.height - 64;
        bool wasIn = y + 32 >= lineY && y + 32 <= lineY + 64;
        for (int k = 1; k <= frames; ++k) {
            x += vx;
            y += vy;
            if (!(y > 0))
                vy = -vy;
            if (!(x > 0))
                vx = -vx;
            if (!(y < maxY))
                vy = -vy;
            if (!(x < maxX))
                vx = -vx;
            const bool in = y + 32 >= lineY && y + 32 <= lineY + 64;
            if (in && !wasIn)
                return {k, x + 32};
            wasIn = in;
        }
        return {0, 0};
    }
    // The throw key whose disk meets the enemy's box as it stands (-1: none),
    // with the enemy's place misjudged by `error` pixels.
    int aimedKey(const ComputerView &v, double error) const
    {
        const ComputerFighter &m = me(v), &f = foe(v);
        int best = -1;
        double bestMiss = 1e9;
        for (int key = 0; key < 3; ++key) {
            const auto [frame, cx] =
                crossing(v, m.x, m.y + keys().startOffsetY, keys().vx[key], keys().vy, f.y, 300);
            if (frame == 0)
                continue;
            const double miss = std::abs(cx - (f.x + error + 32));
            if (miss <= 32 && miss < bestMiss) {
                best = key;
                bestMiss = miss;
            }
        }
        return best;
    }
    // Its own disk in flight, as seen: where to stand to catch it.
    bool catchPlace(const ComputerView &v, double &x) const
    {
        for (const ComputerDisk &d : v.disks)
            if (d.red == red_) {
                const auto [frame, cx] = crossing(v, d.x, d.y, d.vx, d.vy, me(v).y, 400);
                if (frame) {
                    x = std::clamp(cx - 32, kLowest, kHighest);
                    return true;
                }
            }
        return false;
    }
    // An enemy disk that crosses its line at `x`.. within `frames`, misjudged by `error`.
    bool threatened(const ComputerView &v, double x, int frames, double error) const
    {
        for (const ComputerDisk &d : v.disks)
            if (d.red != red_) {
                const auto [frame, cx] = crossing(v, d.x, d.y, d.vx, d.vy, me(v).y, frames);
                if (frame && cx + error >= x - 8 && cx + error <= x + 72)
                    return true;
            }
        return false;
    }
    // With its disk out: under its disk to catch it, but out of an enemy disk's
    // way first, each place misjudged by `error`.
    void catchOrDodge(TDXInputStates &s, const ComputerView &late, double myX, double error) const
    {
        double x = myX;
        catchPlace(late, x);
        if (threatened(late, x, 200, error)) {
            // Out of the way: the nearer side of the disk's crossing that is free.
            for (double dx : {-80.0, 80.0, -160.0, 160.0, -240.0, 240.0}) {
                const double there = std::clamp(myX + dx, kLowest, kHighest);
                if (!threatened(late, there, 200, error)) {
                    x = there;
                    break;
                }
            }
        }
        walkTo(s, myX, x);
    }
    // A throw key held over two frames, so that a getting-up throw flies.
    void pressThrow(TDXInputStates &s, int key)
    {
        held_ = key;
        holdFrames_ = uniform(5, 12);
        s.set(keys().throw0 + key);
    }
    bool holding(TDXInputStates &s)
    {
        if (holdFrames_ <= 0 || me_.dead)
            return false;
        --holdFrames_;
        s.set(keys().throw0 + held_);
        return true;
    }
    // Down: gets up at once, throwing straight from where it fell (a key still
    // down from before the kill is let go first, or it gets up without a disk).
    // Holding no disk with its Shot flag set, it leaves its guard open: only a
    // death gives the disk back.
    bool getUp(TDXInputStates &s, const ComputerView &now)
    {
        const ComputerFighter &m = me(now);
        me_ = m;
        if (m.dead) {
            if (m.shot)
                holdFrames_ = 0;
            else if (holdFrames_ <= 0)
                pressThrow(s, 0);
            else
                holding(s);
            return true;
        }
        if (m.guard && m.shot &&
            std::none_of(now.disks.begin(), now.disks.end(),
                         [&](const ComputerDisk &d) { return d.red == red_; })) {
            s.set(keys().throw0);
            return true;
        }
        return holding(s);
    }

    bool red_;
    std::mt19937_64 rng_;
    int held_ = 0, holdFrames_ = 0;
    ComputerFighter me_;
};

// Always walking from limit to limit, and throwing whenever it can: the moment
// it holds its disk, and to get up at once when it is down.
class Baseline : public Scripted
{
  public:
    using Scripted::Scripted;
    TDXInputStates Decide(const ComputerView &now, const ComputerView &) override
    {
        const ComputerFighter &m = me(now);
        TDXInputStates states;
        if (m.x <= 30)
            right_ = true;
        if (m.x >= 552)
            right_ = false;
        states.set(right_ ? keys().right : keys().left);
        if (m.guard || (m.dead && !m.shot) || holdNext_) {
            states.set(keys().throw0 + key_);
            holdNext_ = m.dead; // hold a getting-up throw one more frame so it flies
            if (!m.dead)
                key_ = (key_ + 1) % 3;
        }
        return states;
    }

  private:
    bool right_ = true, holdNext_ = false;
    int key_ = 0;
};

// Keys pressed at random, for random stretches.
class RandomPlayer : public Scripted
{
  public:
    using Scripted::Scripted;
    TDXInputStates Decide(const ComputerView &now, const ComputerView &) override
    {
        TDXInputStates states;
        if (--framesLeft_ <= 0) {
            framesLeft_ = uniform(5, 40);
            walk_ = uniform(-1, 1);
            if (uniform(0, 99) < 30)
                pressThrow(states, uniform(0, 2));
        }
        if (walk_ < 0)
            states.set(keys().left);
        if (walk_ > 0)
            states.set(keys().right);
        getUp(states, now);
        return states;
    }

  private:
    int framesLeft_ = 0, walk_ = 0;
};

// The players who keep their guard up until they see their chance, and with
// their disk out step out of enemy disks' way and catch their own. They differ
// in the chance they wait for and in how far off they judge places.
struct Patient {
    // Throws at an open enemy it can hit from where it stands; otherwise walks
    // until it stands right over or under the enemy and throws straight the
    // moment it is lined up, guard or no guard.
    bool atOpenEnemy;
    int misjudge; // pixels either way, drawn every frame
};
// The turtle waits for an open enemy; the counter-puncher too (an open enemy is
// one whose disk is out), misjudging by up to 8 pixels; the sniper lines up.
constexpr Patient kTurtle{true, 0}, kCounterPuncher{true, 8}, kSniper{false, 0};

class PatientPlayer : public Scripted
{
  public:
    PatientPlayer(bool red, std::uint64_t seed, Patient how) : Scripted(red, seed), how_(how) {}
    TDXInputStates Decide(const ComputerView &now, const ComputerView &late) override
    {
        TDXInputStates states;
        const ComputerFighter &m = me(now);
        if (getUp(states, now))
            return states;
        const ComputerFighter &f = foe(late);
        const double error = how_.misjudge ? uniform(-how_.misjudge, how_.misjudge) : 0;
        if (!m.guard || m.shot) {
            catchOrDodge(states, late, m.x, error);
        } else if (how_.atOpenEnemy) {
            const int key = f.present && !f.dead && !f.guard ? aimedKey(late, error) : -1;
            if (key >= 0)
                pressThrow(states, key);
        } else if (f.present) {
            if (std::abs(m.x - f.x) < 8)
                pressThrow(states, 0);
            else
                walkTo(states, m.x, std::clamp(f.x, kLowest, kHighest));
        }
        return states;
    }

  private:
    Patient how_;
};

enum class Opponent { Baseline, Random, Turtle, Counter, Sniper, Itself };
constexpr const char *kOpponentNames[] = {"baseline", "random", "turtle",
                                          "counter",  "sniper", "itself"};
constexpr const char *kLevelNames[] = {"classic", "easy", "normal", "strong"};

std::unique_ptr<Scripted> makeOpponent(Opponent o, bool red, std::uint64_t seed)
{
    switch (o) {
    case Opponent::Baseline:
        return std::make_unique<Baseline>(red, seed);
    case Opponent::Random:
        return std::make_unique<RandomPlayer>(red, seed);
    case Opponent::Turtle:
        return std::make_unique<PatientPlayer>(red, seed, kTurtle);
    case Opponent::Counter:
        return std::make_unique<PatientPlayer>(red, seed, kCounterPuncher);
    case Opponent::Sniper:
        return std::make_unique<PatientPlayer>(red, seed, kSniper);
    case Opponent::Itself:
        break;
    }
    return nullptr;
}

struct Result {
    bool finished = false, redWon = false;
    long long frames = 0;
};

struct Timing {
    std::vector<double> computerMicros, frameMicros;
};

// One match: the computer at `level` on red or blue, the opponent on the other side.
Result playMatch(TPictureCollection &images, std::uint64_t seed, ComputerLevel level,
                 Opponent opponent, bool computerRed, Timing *timing)
{
    MatchCore match(images);
    match.EditState().RandSeed = std::uint32_t(seed * 2654435761u);
    const bool itself = opponent == Opponent::Itself;
    MatchSettings settings{QString::number(kFragLimit),
                           QStringLiteral("Red"),
                           QStringLiteral("Blue"),
                           true,
                           true,
                           computerRed || itself,
                           !computerRed || itself,
                           seed};
    settings.redLevel = settings.blueLevel = level;
    match.StartMatch(settings);
    std::unique_ptr<Scripted> other = makeOpponent(opponent, !computerRed, seed ^ 0x5bd1e995);
    // What the opponent takes in: the screen of 200 ms ago.
    std::deque<ComputerView> late;
    Result result;
    while (result.frames < kFrameCap && !match.Display().winnerShown) {
        const ComputerView view = match.View();
        TDXInputStates states;
        if (other) {
            late.push_back(view);
            while (std::int32_t(late.size()) > kPersonLateMs / kLag + 1)
                late.pop_front();
            states = other->Decide(view, late.front());
        }
        if (timing) { // the same decisions the core makes, timed on copies
            const auto v0 = std::chrono::steady_clock::now();
            const ComputerView seen = match.View();
            double micros =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - v0)
                    .count();
            for (bool red : {true, false}) {
                std::optional<ComputerPlayer> copy = match.Computer(red);
                if (!copy)
                    continue;
                const auto t0 = std::chrono::steady_clock::now();
                const TDXInputStates chosen = copy->Decide(seen, kLag);
                const auto t1 = std::chrono::steady_clock::now();
                if (chosen.none() && chosen.any()) // keep the call
                    std::abort();
                micros += std::chrono::duration<double, std::micro>(t1 - t0).count();
            }
            timing->computerMicros.push_back(micros);
        }
        const auto f0 = std::chrono::steady_clock::now();
        match.Frame(states, kLag, nullptr);
        if (timing)
            timing->frameMicros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - f0)
                    .count());
        ++result.frames;
    }
    if (!match.Display().winnerShown && std::getenv("SHOW_UNFINISHED")) {
        const ComputerView v = match.View();
        std::printf("  at the cap: computer %s; red x %.0f dead %d guard %d shot %d; blue x %.0f "
                    "dead %d guard %d shot %d; %zu disks; frags %d : %d\n",
                    computerRed ? "red" : "blue", v.red.x, v.red.dead, v.red.guard, v.red.shot,
                    v.blue.x, v.blue.dead, v.blue.guard, v.blue.shot, v.disks.size(),
                    match.State().RedFrags, match.State().BlueFrags);
        for (const ComputerDisk &d : v.disks)
            std::printf("    disk %s at %.0f, %.0f moving %d, %d\n", d.red ? "red" : "blue", d.x,
                        d.y, d.vx, d.vy);
    }
    result.finished = match.Display().winnerShown;
    result.redWon = match.State().RedFrags == kFragLimit;
    return result;
}

std::vector<int> pick(const char *arg, const char *const *names, int count)
{
    std::vector<int> chosen;
    for (int i = 0; i < count; ++i)
        if (!arg || std::strstr(arg, names[i]))
            chosen.push_back(i);
    return chosen;
}

void printSpread(const char *what, std::vector<double> t)
{
    if (t.empty())
        return;
    std::sort(t.begin(), t.end());
    double sum = 0;
    for (double v : t)
        sum += v;
    std::printf("%s over %zu frames: mean %.2f us, median %.2f us, 99th percentile %.2f us, "
                "max %.2f us\n",
                what, t.size(), sum / double(t.size()), t[t.size() / 2], t[t.size() * 99 / 100],
                t.back());
}

} // namespace

int main(int argc, char **argv)
{
    const int matches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::vector<int> levels = pick(argc > 2 ? argv[2] : nullptr, kLevelNames, 4);
    const std::vector<int> opponents = pick(argc > 3 ? argv[3] : nullptr, kOpponentNames, 6);
    TPictureCollection images;
    FillImageList(images);

    Timing timing;
    for (int level : levels)
        for (int o : opponents) {
            const auto opponent = Opponent(o);
            int won = 0, redWon = 0, unfinished = 0;
            long long frames = 0;
            for (int i = 0; i < matches; ++i) {
                const bool computerRed = i % 2 == 0;
                const std::uint64_t seed = std::uint64_t(i) + 1 + 100000ull * std::uint64_t(o);
                const Result r = playMatch(images, seed, ComputerLevel(level), opponent,
                                           computerRed, i < 10 ? &timing : nullptr);
                unfinished += !r.finished;
                if (!r.finished && std::getenv("SHOW_UNFINISHED")) // to look into one
                    std::printf("unfinished: %s against %s, seed %llu\n", kLevelNames[level],
                                kOpponentNames[o], static_cast<unsigned long long>(seed));
                won += r.finished && r.redWon == computerRed;
                redWon += r.finished && r.redWon;
                frames += r.frames;
            }
            if (opponent == Opponent::Itself)
                std::printf("%-7s against itself:   %d matches, red won %5.1f %%, unfinished %d, "
                            "mean length %.0f frames\n",
                            kLevelNames[level], matches, 100.0 * redWon / matches, unfinished,
                            double(frames) / matches);
            else
                std::printf("%-7s against %-8s: %d matches, computer won %5.1f %%, unfinished "
                            "%d, mean length %.0f frames\n",
                            kLevelNames[level], kOpponentNames[o], matches, 100.0 * won / matches,
                            unfinished, double(frames) / matches);
            std::fflush(stdout);
        }
    printSpread("the computer's time per frame (its view and decisions)", timing.computerMicros);
    printSpread("a frame of the match without drawing (the reference)", timing.frameMicros);
    return 0;
}
