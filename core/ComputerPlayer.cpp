#include "core/ComputerPlayer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

// How it plays. Each frame it compares the scene with what it expected from the
// last one (disks flying on and sparking off the edges are expected; a new disk,
// a block, a kill, a catch or a fall are not). Something unexpected is taken in
// after a reaction time of 150 to 250 ms; until then it goes on with its plan.
// Without surprises it looks again every 60 to 140 ms. A look makes the plan:
// - down: get up at once or after a while, throwing from where it fell;
// - its disk out: walk where no enemy disk reaches its box before its own disk
//   is back, and under its own disk to catch it; after dodging long enough, go
//   under its own disk whatever else comes;
// - holding its disk: keep it while an enemy disk is on its way; otherwise walk
//   to where a throw meets the enemy, and throw when the enemy is open (its disk
//   out) or when it has waited long enough.
// It sees disks' paths as a player learns them: straight lines that bounce off
// the edges, 5 pixels a frame, and the enemy's walk as it goes on.

namespace
{

constexpr double kBox = 64;    // a fighter's box and a disk's frame
constexpr double kCentre = 32; // the disk's centre in its frame
constexpr double kLeftLimit = 32, kRightLimit = 550, kStep = 2;
constexpr double kLowest = 30, kHighest = 552; // where walking can take a fighter
constexpr int kHorizon = 400;                  // frames it thinks ahead
constexpr int kThreatFrames = 150;             // an enemy disk this near keeps the guard up
constexpr int kFoeReaction = 20;               // frames it allows the enemy to see a throw
constexpr double kMaxWalkToThrow = 96;
// How long it keeps out of enemy disks' way with its own disk out before it goes
// for the catch all the same. Two disks that fly together, one over the other,
// reach its box in the same frames: dodging the enemy's would keep it from its
// own for ever, and two computers would dance round each other to the end of time.
constexpr std::int32_t kMaxDodgeMs = 8000;

// Its mistakes, in percent: of surprises taken in late, of surprises after
// which it misjudges the disks' lines, of throws that go a wrong way, and of
// looks at which it throws although an enemy disk is coming.
constexpr int kDistracted = 15, kMisjudged = 25, kWildThrow = 8, kReckless = 4;

// Values of a throw.
constexpr double kSureKill = 100, kLikelyKill = 60, kBlocked = 12;

// The side's keys and directions.
struct Side {
    int left, right, throw0;
    std::int32_t vx[3], vy;
    double startOffsetY; // the disk starts at (X, Y + offset)
};
constexpr Side kRed{isLeft, isRight, isButton1, {0, -5, 5}, 5, 64};
constexpr Side kBlue{isButton1 + 3, isButton1 + 4, isButton1 + 5, {0, 5, -5}, -5, -64};

struct Flying {
    double x, y;
    std::int64_t vx, vy;
};

// One frame of a disk's flight: the move and the edges, as the disk does it.
void fly(Flying &d, double maxX, double maxY)
{
    d.x += double(d.vx);
    d.y += double(d.vy);
    if (!(d.y > 0))
        d.vy = -d.vy;
    if (!(d.x > 0))
        d.vx = -d.vx;
    if (!(d.y < maxY))
        d.vy = -d.vy;
    if (!(d.x < maxX))
        d.vx = -d.vx;
}

bool within(double c, double boxEdge)
{
    return c >= boxEdge && c <= boxEdge + kBox;
}

// One frame of walking towards `target`: -1 left, 1 right, 0 there.
int stepDirection(double x, double target)
{
    if (x < target - 1)
        return 1;
    if (x > target + 1)
        return -1;
    return 0;
}

double walked(double x, int direction)
{
    if (direction < 0)
        return (x <= kLeftLimit ? kLeftLimit : x) - kStep;
    if (direction > 0)
        return (x >= kRightLimit ? kRightLimit : x) + kStep;
    return x;
}

// A walk to a target: 2 pixels a frame in one direction, then standing. Only
// the last step can differ from 2 pixels (at the limits).
struct Walk {
    double from = 0, end = 0;
    int direction = 0, frames = 0;
    static Walk To(double x, double target)
    {
        Walk w{x, x, stepDirection(x, target), 0};
        if (w.direction == 0)
            return w;
        // Whole steps of 2 pixels up to just short of the target and away from
        // the limits, then the last ones as the fighter takes them.
        const double room = w.direction > 0 ? std::min(target - 1, kRightLimit) - x
                                            : x - std::max(target + 1, kLeftLimit);
        w.frames = std::max(0, int(std::ceil(room / kStep)) - 1);
        w.end = x + kStep * w.direction * w.frames;
        for (int d = stepDirection(w.end, target); d != 0 && w.frames < kHorizon;
             d = stepDirection(w.end, target)) {
            w.end = walked(w.end, d);
            ++w.frames;
        }
        return w;
    }
    double After(int frames_) const
    {
        return frames_ >= frames ? end : from + kStep * direction * frames_;
    }
};

// Where it stands at the start of each frame of a plan (frame 1 is this one):
// first walk, then after `switchAt` frames the second.
struct Route {
    Walk first, second;
    int switchAt = kHorizon + 1;
    double At(int frame) const
    {
        const int walkedFrames = frame - 1;
        return walkedFrames <= switchAt ? first.After(walkedFrames)
                                        : second.After(walkedFrames - switchAt);
    }
};

// A fresh throw's sideways path: from `x` at `v` pixels a frame (0 or 5 either
// way), turning where the disk turns: at the first place not above 0 and the
// first not below `maxX`, which lie as far apart as the start in steps of `v`.
class Zigzag
{
  public:
    Zigzag(double x, std::int32_t v, double maxX) : x_(x), v_(std::abs(v))
    {
        if (v_ == 0)
            return;
        const double rest = std::fmod(x, v_);
        low_ = rest > 0 ? rest - v_ : 0;
        const int up = int(std::ceil((maxX - low_) / v_)); // steps from low_ to the far turn
        period_ = 2 * up;
        const int fromLow = int(std::lround((x - low_) / v_));
        phase_ = v > 0 ? fromLow : period_ - fromLow;
    }
    double At(int frames) const
    {
        if (v_ == 0)
            return x_;
        const int u = (phase_ + frames) % period_;
        return u <= period_ / 2 ? low_ + double(v_) * u : low_ + double(v_) * (period_ - u);
    }

  private:
    double x_;
    std::int32_t v_;
    double low_ = 0;
    int period_ = 1, phase_ = 0;
};

// The disk's centre while it crosses a fighter's line.
struct Pass {
    int frame;
    double cx;
};

struct Foe {
    double x = 0, y = 0;
    int step = 0; // its walk per frame as last seen
    bool present = false, alive = false, guard = false;
    // Where it is expected `frames` frames from now, if it walks on.
    double At(int frames) const
    {
        if (step == 0)
            return x;
        const double p = x + double(step) * frames;
        return step < 0 ? std::max(p, std::min(x, kLowest)) : std::min(p, std::max(x, kHighest));
    }
};

struct Scene {
    const Side *side;
    double myX, myY;
    Foe foe;
    double maxX, maxY;
    std::vector<std::vector<Pass>> ownPasses;   // own disks through its line, until back
    std::vector<std::vector<Pass>> enemyPasses; // enemy disks through its line
    int foeBack = kHorizon + 1;                 // the frame the enemy could have its disk back
};

bool inLine(double cy, double lineY)
{
    return within(cy, lineY);
}

// An own disk's path: the enemy's box sends it back or is hit; its passes
// through the own line are the chances to catch it.
std::vector<Pass> ownFlight(Flying d, const Scene &s, double slip)
{
    std::vector<Pass> passes;
    bool foeAlive = s.foe.alive;
    for (int k = 1; k <= kHorizon; ++k) {
        fly(d, s.maxX, s.maxY);
        const double cx = d.x + kCentre, cy = d.y + kCentre;
        if (inLine(cy, s.myY))
            passes.push_back({k, cx + slip});
        if (s.foe.present && inLine(cy, s.foe.y) && within(cx, s.foe.At(k - 1))) {
            if (s.foe.guard && foeAlive) {
                d.vx = -d.vx;
                d.vy = -d.vy;
            } else if (foeAlive) {
                d.vx *= -3;
                d.vy *= -3;
                foeAlive = false;
            }
        }
    }
    return passes;
}

// An enemy disk's path through the own line, until the enemy could catch it.
std::vector<Pass> enemyFlight(Flying d, const Scene &s, int &back, double slip)
{
    std::vector<Pass> passes;
    for (int k = 1; k <= kHorizon; ++k) {
        fly(d, s.maxX, s.maxY);
        const double cx = d.x + kCentre, cy = d.y + kCentre;
        if (inLine(cy, s.myY))
            passes.push_back({k, cx + slip});
        const double reach = s.foe.alive ? kStep * (k - 1) : 0;
        if (inLine(cy, s.foe.y) && cx >= s.foe.x - reach && cx <= s.foe.x + reach + kBox) {
            back = std::min(back, k);
            break;
        }
    }
    return passes;
}

// How good a route is while its disk is out: staying alive comes first, then
// catching the disk early.
double routeValue(const Route &route, const Scene &s, double endX)
{
    int caught = kHorizon + 1;
    for (const auto &passes : s.ownPasses)
        for (const Pass &p : passes)
            if (p.frame < caught && within(p.cx, route.At(p.frame))) {
                caught = p.frame;
                break;
            }
    int death = kHorizon + 1;
    for (const auto &passes : s.enemyPasses)
        for (const Pass &p : passes)
            if (within(p.cx, route.At(p.frame))) {
                if (p.frame <= caught) // not yet guarding: killed; else sent back
                    death = std::min(death, p.frame);
                break;
            }
    if (death <= kHorizon)
        return -1e6 + death;
    double value = 0;
    if (caught <= kHorizon)
        value = 1e5 - 100.0 * caught;
    else
        for (const auto &passes : s.ownPasses)
            if (!passes.empty()) // not in time: be as near as it can
                value -= std::abs(endX - (passes.front().cx - kCentre));
    return value - 0.01 * std::abs(endX - s.myX);
}

double clampX(double x)
{
    return std::clamp(x, kLowest, kHighest);
}

struct ThrowChoice {
    int key = 0;
    double x = 0;
    double value = -1e9;
};

// The best throw from places within walking distance (or only from here).
ThrowChoice bestThrow(const Scene &s, bool mayWalk)
{
    ThrowChoice best;
    best.x = s.myX;
    // The disk's height is the same for every throw: find the frames in which its
    // centre crosses the enemy's line before it comes back to its own.
    std::vector<int> acrossFoe;
    {
        Flying d{0, s.myY + s.side->startOffsetY, 0, s.side->vy};
        for (int k = 1; k <= kHorizon; ++k) {
            fly(d, s.maxX, s.maxY);
            const double cy = d.y + kCentre;
            if (inLine(cy, s.myY))
                break;
            if (inLine(cy, s.foe.y))
                acrossFoe.push_back(k);
        }
    }
    if (acrossFoe.empty() || !s.foe.present)
        return best;

    std::vector<double> starts{s.myX};
    if (mayWalk)
        for (double dx = -kMaxWalkToThrow; dx <= kMaxWalkToThrow; dx += 12)
            if (dx != 0)
                starts.push_back(clampX(s.myX + dx));

    for (double x0 : starts) {
        const Walk walk = Walk::To(s.myX, x0);
        const int wait = walk.frames;
        const double foeAtThrow = s.foe.At(wait);
        for (int key = 0; key < 3; ++key) {
            // Sideways only: the height is known already.
            const Zigzag path(walk.end, s.side->vx[key], s.maxX);
            int hitFrame = 0;
            bool escapesLeft = true, escapesRight = true;
            for (int k : acrossFoe) {
                const double cx = path.At(k) + kCentre;
                if (hitFrame == 0 && within(cx, s.foe.At(wait + k - 1)))
                    hitFrame = k;
                const double dodge = kStep * std::max(0, k - 1 - kFoeReaction);
                escapesLeft = escapesLeft && !within(cx, std::max(kLowest, foeAtThrow - dodge));
                escapesRight = escapesRight && !within(cx, std::min(kHighest, foeAtThrow + dodge));
            }
            double value = 0;
            if (hitFrame && s.foe.alive) {
                const bool open = !s.foe.guard && wait + hitFrame < s.foeBack;
                value = !open ? kBlocked : (escapesLeft || escapesRight) ? kLikelyKill : kSureKill;
            }
            value -= 0.25 * wait;
            if (value > best.value)
                best = {key, walk.end, value};
        }
    }
    return best;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

std::uint64_t diskPrint(bool red, const Flying &d)
{
    std::uint64_t h = mix(red ? 1 : 2, std::bit_cast<std::uint64_t>(d.x));
    h = mix(h, std::bit_cast<std::uint64_t>(d.y));
    h = mix(h, std::uint64_t(d.vx));
    return mix(h, std::uint64_t(d.vy));
}

// The scene as a number: the flags it watches and every disk, after `ahead`
// frames of free flight (order of the disks does not matter).
std::uint64_t scenePrint(const ComputerView &view, bool red, int ahead)
{
    const ComputerFighter &me = red ? view.red : view.blue;
    const ComputerFighter &foe = red ? view.blue : view.red;
    std::uint64_t h = mix(0, std::uint64_t(me.dead) | std::uint64_t(foe.dead) << 1 |
                                 std::uint64_t(foe.guard) << 2 | std::uint64_t(foe.shot) << 3 |
                                 std::uint64_t(foe.present) << 4);
    std::uint64_t disks = 0;
    for (const ComputerDisk &disk : view.disks) {
        Flying d{disk.x, disk.y, disk.vx, disk.vy};
        for (int i = 0; i < ahead; ++i)
            fly(d, view.width - kBox, view.height - kBox);
        disks += diskPrint(disk.red, d);
    }
    return mix(h, disks);
}

} // namespace

ComputerPlayer::ComputerPlayer(bool red, std::uint64_t seed) : red_(red), rng_(seed)
{
    patienceMs_ = range(300, 1800);
}

std::int32_t ComputerPlayer::range(std::int32_t lo, std::int32_t hi)
{
    // SplitMix64.
    rng_ += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = rng_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return lo + std::int32_t(z % std::uint64_t(hi - lo + 1));
}

TDXInputStates ComputerPlayer::SideStates(bool red)
{
    const Side &side = red ? kRed : kBlue;
    TDXInputStates states;
    states.set(side.left).set(side.right);
    for (int key = 0; key < 3; ++key)
        states.set(side.throw0 + key);
    return states;
}

bool ComputerPlayer::chance(int percent)
{
    return range(0, 99) < percent;
}

TDXInputStates ComputerPlayer::Decide(const ComputerView &view, std::int32_t lagCount)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const ComputerFighter &foe = red_ ? view.blue : view.red;
    if (!me.present)
        return {};
    const std::int32_t lag = std::max<std::int32_t>(lagCount, 1);

    const std::int32_t foeX = std::int32_t(std::clamp(foe.x, -1e6, 1e6));
    foeStep_ = std::abs(foeX - lastFoeX_) <= 2 ? foeX - lastFoeX_ : 0;
    lastFoeX_ = foeX;

    bool lookNow = false;
    if (scenePrint(view, red_, 0) != expected_ && reactMs_ <= 0) {
        // Sometimes it looks late, sometimes it misjudges where the disks fly.
        reactMs_ = chance(kDistracted) ? range(400, 900) : range(150, 250);
        slip_ = chance(kMisjudged) ? range(24, 64) * (chance(50) ? 1 : -1) : 0;
        slipMs_ = range(400, 1000); // until it sees better
        aimNoise_ = range(-10, 10);
    }
    expected_ = scenePrint(view, red_, 1);
    if (slipMs_ > 0 && (slipMs_ -= lag) <= 0)
        slip_ = 0;
    if (reactMs_ > 0) {
        reactMs_ -= lag;
        lookNow = reactMs_ <= 0;
    } else {
        lookMs_ -= lag;
        lookNow = lookMs_ <= 0;
    }
    if (lookNow) {
        look(view);
        lookMs_ = range(60, 140);
    }
    return act(view, lag);
}

void ComputerPlayer::look(const ComputerView &view)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const ComputerFighter &foe = red_ ? view.blue : view.red;
    Scene s;
    s.side = red_ ? &kRed : &kBlue;
    s.myX = me.x;
    s.myY = me.y;
    s.maxX = view.width - kBox;
    s.maxY = view.height - kBox;
    s.foe.x = foe.x + aimNoise_;
    s.foe.y = foe.y;
    s.foe.step = foeStep_;
    s.foe.present = foe.present;
    s.foe.alive = foe.present && !foe.dead;
    s.foe.guard = foe.guard;

    for (const ComputerDisk &disk : view.disks) {
        const Flying d{disk.x, disk.y, disk.vx, disk.vy};
        if (disk.red == red_)
            s.ownPasses.push_back(ownFlight(d, s, slip_));
        else if (!foe.guard) // a guarding enemy's disks end at their next step
            s.enemyPasses.push_back(enemyFlight(d, s, s.foeBack, slip_));
    }

    if (me.dead) {
        if (respawnWaitMs_ < 0 && heldKey_ < 0) // get up at once, or lie a while
            respawnWaitMs_ = chance(50) ? 0 : range(300, 1500);
        respawnKey_ = bestThrow(s, false).key; // the disk leaves from where it fell
        return;
    }
    respawnWaitMs_ = -1;
    switchFrames_ = -1;

    if (!me.guard) { // open: keep out of enemy disks' way and catch its own
        throwKey_ = -1;
        if (openMs_ >= kMaxDodgeMs) // it takes its chance: caught first, or killed
            s.enemyPasses.clear();
        std::vector<double> targets{me.x, kLowest, kHighest};
        for (double x = kLowest; x < kHighest; x += 32)
            targets.push_back(x);
        std::vector<double> catches;
        for (const auto &passes : s.ownPasses)
            for (std::size_t i = 0; i < passes.size() && catches.size() < 8; i += 3)
                catches.push_back(clampX(passes[i].cx - kCentre));
        targets.insert(targets.end(), catches.begin(), catches.end());
        int threatEnds = 0;
        for (const auto &passes : s.enemyPasses) {
            if (passes.empty())
                continue;
            // Just clear of the disk on either side, wherever it crosses.
            const auto [low, high] =
                std::minmax_element(passes.begin(), passes.end(),
                                    [](const Pass &a, const Pass &b) { return a.cx < b.cx; });
            for (double cx : {low->cx, high->cx}) {
                targets.push_back(clampX(cx - kBox - kStep));
                targets.push_back(clampX(cx + kStep));
            }
            threatEnds = std::max(threatEnds, passes.back().frame);
        }
        Route best;
        double bestValue = -1e18;
        double bestSecond = -1;
        for (double t : targets) {
            Route r;
            r.first = Walk::To(me.x, t);
            const double v = routeValue(r, s, r.first.end);
            if (v > bestValue) {
                bestValue = v;
                best = r;
                bestSecond = -1;
            }
            if (threatEnds == 0 || catches.empty() || bestValue > 0)
                continue;
            // Out of the way first, then under its disk.
            r.switchAt = threatEnds;
            for (std::size_t i = 0; i < catches.size() && i < 4; ++i) {
                r.second = Walk::To(r.first.After(threatEnds), catches[i]);
                const double v2 = routeValue(r, s, r.second.end);
                if (v2 > bestValue) {
                    bestValue = v2;
                    best = r;
                    bestSecond = catches[i];
                }
            }
        }
        target_ = std::int32_t(best.first.end);
        if (bestSecond >= 0) {
            target2_ = std::int32_t(bestSecond);
            switchFrames_ = best.switchAt;
        }
        return;
    }

    // Holding its disk.
    bool incoming = false;
    for (const auto &passes : s.enemyPasses)
        incoming = incoming || (!passes.empty() && passes.front().frame <= kThreatFrames);
    const ThrowChoice choice = bestThrow(s, true);
    // No throw from near here meets the enemy: go over towards it.
    target_ = std::int32_t(choice.value > 0 || !s.foe.alive ? choice.x : clampX(s.foe.x));
    throwKey_ = -1;
    if (!s.foe.alive || (incoming && !chance(kReckless)))
        return;
    if (choice.value >= kLikelyKill - 0.25 * kMaxWalkToThrow / kStep ||
        (idleMs_ >= patienceMs_ && choice.value > 0)) {
        throwKey_ = chance(kWildThrow) ? range(0, 2) : choice.key;
        throwX_ = std::int32_t(choice.x);
    }
}

void ComputerPlayer::press(int key, std::int32_t)
{
    heldKey_ = key;
    holdMs_ = range(50, 120); // a key press as a person makes it
    holdFrames_ = 2;          // and at least two frames: a respawn throw must fly
}

TDXInputStates ComputerPlayer::act(const ComputerView &view, std::int32_t lag)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const Side &side = red_ ? kRed : kBlue;
    TDXInputStates states;
    if (me.dead) {
        openMs_ = 0;
        if (me.shot) {
            // Just killed: a throw key still down would get it up without a disk.
            heldKey_ = -1;
        } else if (heldKey_ < 0 && respawnWaitMs_ >= 0) {
            respawnWaitMs_ -= lag;
            if (respawnWaitMs_ <= 0) {
                respawnWaitMs_ = -1;
                press(respawnKey_, lag);
            }
        }
    } else {
        if (switchFrames_ == 0) {
            target_ = target2_;
            switchFrames_ = -1;
        }
        const int direction = target_ < 0 ? 0 : stepDirection(me.x, target_);
        if (direction < 0)
            states.set(side.left);
        if (direction > 0)
            states.set(side.right);
        if (switchFrames_ > 0)
            --switchFrames_;
        openMs_ =
            me.shot && !me.guard ? std::min(kMaxDodgeMs, openMs_ + std::min(lag, kMaxDodgeMs)) : 0;
        if (me.guard && !me.shot) {
            idleMs_ += lag;
            if (heldKey_ < 0 && throwKey_ >= 0 && direction == 0 && std::abs(me.x - throwX_) <= 1) {
                press(throwKey_, lag);
                throwKey_ = -1;
                idleMs_ = 0;
                patienceMs_ = range(300, 1800);
            }
        }
    }
    if (heldKey_ >= 0 && heldKey_ < 3) {
        states.set(side.throw0 + heldKey_);
        holdMs_ -= lag;
        --holdFrames_;
        if (holdMs_ <= 0 && holdFrames_ <= 0)
            heldKey_ = -1;
    }
    return states;
}

void ComputerPlayer::Serialize(std::vector<std::uint8_t> &out) const
{
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto i32 = [&](std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
    };
    out.push_back(red_ ? 1 : 0);
    u64(rng_);
    u64(expected_);
    for (std::int32_t v :
         {reactMs_, lookMs_, target_, target2_, switchFrames_, throwKey_, throwX_, heldKey_,
          holdMs_, holdFrames_, idleMs_, patienceMs_, openMs_, respawnWaitMs_, respawnKey_})
        i32(v);
    for (std::int32_t v : {slip_, slipMs_, aimNoise_, lastFoeX_, foeStep_})
        i32(v);
}

std::uint64_t ComputerPlayer::Checksum() const
{
    std::vector<std::uint8_t> bytes;
    Serialize(bytes);
    std::uint64_t sum = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        sum ^= b;
        sum *= 1099511628211ull;
    }
    return sum;
}
