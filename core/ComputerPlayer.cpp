#include "core/ComputerPlayer.h"

#include "core/Sides.h"
#include "platform/Fnv1a.h"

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
constexpr double kStep = kSideStep;
// Where walking can take a fighter: a step past either limit.
constexpr double kLowest = kLeftLimit - kSideStep, kHighest = kRightLimit + kSideStep;
constexpr int kHorizon = 400;      // frames it thinks ahead
constexpr int kThreatFrames = 150; // an enemy disk this near keeps the guard up
constexpr int kFoeReaction = 20;   // frames it allows the enemy to see a throw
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

// What tells the levels apart: how late they take things in, how far off they
// judge, how often they blunder, and whether they throw back while the enemy's
// disk is on its way.
struct Skill {
    std::int32_t reactLo, reactHi; // a change on the screen taken in after this long
    int latePercent;               // of changes taken in late, after lateLo..lateHi
    std::int32_t lateLo, lateHi;
    std::int32_t lookLo, lookHi;       // looks when nothing changes
    std::int32_t foeLateLo, foeLateHi; // the enemy's walk and pose seen this late
    std::int32_t aim;                  // aim error, pixels either way, drawn at every look
    // A disk's line misjudged by up to this much per frame ahead and per bounce.
    double errPerFrame, errPerBounce;
    int wildThrow, reckless;
    std::int32_t patienceLo, patienceHi;
    // Throws at an open enemy while the enemy's disk is out, if that disk needs
    // at least this many frames to its line (0: never).
    int counterFrames;
    std::int32_t maxDodgeMs;
    int getUpAtOnce;         // percent of kills after which it gets up at once
    double stopWithin;       // it stops walking this near where it wants to be
    std::int32_t walkHoldMs; // and holds a walking key at least this long
};
constexpr Skill kSkills[] = {
    // easy
    {280, 450, 25, 600,  1100, 120, 240,  260, 380, 26, 0.30,
     26,  22,  12, 1800, 4000, 0,   6000, 30,  6,   60},
    // normal
    {200, 300, 12, 400, 800, 80, 160, 200, 280, 12, 0.12, 12, 8, 4, 900, 2500, 60, 5000, 50, 3, 40},
    // strong
    {160, 240, 4, 280, 450, 50, 100, 160, 240, 5, 0.04, 5, 2, 0, 500, 1400, 35, 4000, 70, 2, 30},
};

// The side's keys and throws, as the sides table has them.
struct Side {
    int left, right;
    int throws[3];
    std::int32_t vx[3], vy;
    double startOffsetY; // the disk starts at (X, Y + offset)
};
constexpr Side sideFrom(const ArenaSide &a, double startOffsetY)
{
    return {a.moveLeft,
            a.moveRight,
            {a.throws[0].state, a.throws[1].state, a.throws[2].state},
            {a.throws[0].velocityX, a.throws[1].velocityX, a.throws[2].velocityX},
            a.throws[0].velocityY,
            startOffsetY};
}
constexpr Side kRed = sideFrom(kRedSide, 64);
constexpr Side kBlue = sideFrom(kBlueSide, -64);

struct Flying {
    double x, y;
    std::int64_t vx, vy;
};

// One frame of a disk's flight: the move and the edges, as the disk does it.
// Returns the edges it sparked off.
template <class Disk> int fly(Disk &d, double maxX, double maxY)
{
    d.x += double(d.vx);
    d.y += double(d.vy);
    int sparks = 0;
    if (!(d.y > 0))
        d.vy = -d.vy, ++sparks;
    if (!(d.x > 0))
        d.vx = -d.vx, ++sparks;
    if (!(d.y < maxY))
        d.vy = -d.vy, ++sparks;
    if (!(d.x < maxX))
        d.vx = -d.vx, ++sparks;
    return sparks;
}

// How far off it judges where a disk crosses a line: a fixed slip, and for the
// levels an error that grows with the frames ahead and the bounces on the way.
struct Misjudge {
    double fixed = 0, perFrame = 0, perBounce = 0;
    double At(int frames, int bounces) const
    {
        return fixed + perFrame * frames + perBounce * bounces;
    }
};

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
std::vector<Pass> ownFlight(Flying d, const Scene &s, const Misjudge &slip)
{
    std::vector<Pass> passes;
    bool foeAlive = s.foe.alive;
    int bounces = 0;
    for (int k = 1; k <= kHorizon; ++k) {
        bounces += fly(d, s.maxX, s.maxY);
        const double cx = d.x + kCentre, cy = d.y + kCentre;
        if (inLine(cy, s.myY))
            passes.push_back({k, cx + slip.At(k, bounces)});
        if (s.foe.present && inLine(cy, s.foe.y) && within(cx, s.foe.At(k - 1))) {
            if (s.foe.guard && foeAlive) {
                d.vx = -d.vx;
                d.vy = -d.vy;
                ++bounces;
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
std::vector<Pass> enemyFlight(Flying d, const Scene &s, int &back, const Misjudge &slip)
{
    std::vector<Pass> passes;
    int bounces = 0;
    for (int k = 1; k <= kHorizon; ++k) {
        bounces += fly(d, s.maxX, s.maxY);
        const double cx = d.x + kCentre, cy = d.y + kCentre;
        if (inLine(cy, s.myY))
            passes.push_back({k, cx + slip.At(k, bounces)});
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

const Skill &skillOf(ComputerLevel level)
{
    return kSkills[std::clamp(int(level), 1, int(kLastComputerLevel)) - 1];
}

constexpr std::uint8_t kFoePresent = 1, kFoeDead = 2, kFoeGuard = 4, kFoeShot = 8;
// The enemy's frames are kept at least this far apart, so that the memory spans
// the longest delay however fast the frames come.
constexpr std::int32_t kFoeFrameMs = 5;

} // namespace

ComputerPlayer::ComputerPlayer(bool red, std::uint64_t seed, ComputerLevel level)
    : red_(red), level_(level), rng_(seed)
{
    if (!skilled()) {
        patienceMs_ = range(300, 1800);
        return;
    }
    const Skill &k = skillOf(level_);
    patienceMs_ = range(k.patienceLo, k.patienceHi);
    foeLateMs_ = range(k.foeLateLo, k.foeLateHi);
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
    if (skilled()) {
        // Each change is taken in after its own delay; besides, it looks round
        // now and then.
        bool lookNow = perceive(view, lag);
        lookMs_ -= lag;
        lookNow = lookNow || lookMs_ <= 0;
        if (lookNow) {
            const Skill &k = skillOf(level_);
            aimNoise_ = range(-k.aim, k.aim);
            misjudge_ = range(-1000, 1000);
            foeLateMs_ = range(k.foeLateLo, k.foeLateHi);
            look(believed(view));
            lookMs_ = range(k.lookLo, k.lookHi);
        }
        return act(view, lag);
    }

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

    Misjudge slip{double(slip_), 0, 0};
    if (skilled()) {
        const Skill &k = skillOf(level_);
        const double sign = misjudge_ / 1000.0;
        slip = {0, sign * k.errPerFrame, sign * k.errPerBounce};
    }
    bool ownDisk = false, fastOwnDisk = false;
    for (const ComputerDisk &disk : view.disks) {
        const Flying d{disk.x, disk.y, disk.vx, disk.vy};
        if (disk.red == red_) {
            s.ownPasses.push_back(ownFlight(d, s, slip));
            ownDisk = true;
            // Past 15 pixels a frame a disk crosses its line in a frame or two
            // and rarely where a fighter can be.
            fastOwnDisk = fastOwnDisk || std::abs(disk.vy) > 15;
        } else if (!foe.guard) // a guarding enemy's disks end at their next step
            s.enemyPasses.push_back(enemyFlight(d, s, s.foeBack, slip));
    }

    if (me.dead) {
        sacrifice_ = false;
        if (respawnWaitMs_ < 0 && heldKey_ < 0) { // get up at once, or lie a while
            if (!skilled())
                respawnWaitMs_ = chance(50) ? 0 : range(300, 1500);
            else
                respawnWaitMs_ = chance(skillOf(level_).getUpAtOnce) ? 0 : range(300, 1500);
        }
        respawnKey_ = bestThrow(s, false).key; // the disk leaves from where it fell
        return;
    }
    respawnWaitMs_ = -1;
    switchFrames_ = -1;

    // Its Shot flag set and no disk of its own anywhere (left out when the last
    // match was left, or ended by a guard taken up while it flew): it can throw
    // again only once it has been killed, so it leaves its guard open.
    sacrifice_ = skilled() && me.shot && !ownDisk;

    if (!me.guard || sacrifice_) { // open: keep out of enemy disks' way and catch its own
        throwKey_ = -1;
        const std::int32_t maxDodgeMs = skilled() ? skillOf(level_).maxDodgeMs : kMaxDodgeMs;
        // It takes its chance: caught first, or killed. A disk it cannot catch
        // comes back only through its death, so it stops dodging at once.
        if (openMs_ >= maxDodgeMs || (skilled() && (!ownDisk || fastOwnDisk)))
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
    int firstThreat = kHorizon + 1; // the first frame an enemy disk crosses its line
    for (const auto &passes : s.enemyPasses) {
        incoming = incoming || (!passes.empty() && passes.front().frame <= kThreatFrames);
        if (!passes.empty())
            firstThreat = std::min(firstThreat, passes.front().frame);
    }
    const ThrowChoice choice = bestThrow(s, true);
    // No throw from near here meets the enemy: go over towards it.
    target_ = std::int32_t(choice.value > 0 || !s.foe.alive ? choice.x : clampX(s.foe.x));
    throwKey_ = -1;
    if (!skilled()) {
        if (!s.foe.alive || (incoming && !chance(kReckless)))
            return;
        if (choice.value >= kLikelyKill - 0.25 * kMaxWalkToThrow / kStep ||
            (idleMs_ >= patienceMs_ && choice.value > 0)) {
            throwKey_ = chance(kWildThrow) ? range(0, 2) : choice.key;
            throwX_ = std::int32_t(choice.x);
        }
        return;
    }
    const Skill &k = skillOf(level_);
    if (!s.foe.alive)
        return;
    const bool goodThrow = choice.value >= kLikelyKill - 0.25 * kMaxWalkToThrow / kStep;
    // The enemy's disk is out and still far from its line: a throw now and a step
    // aside after it.
    const bool counter = k.counterFrames > 0 && !s.foe.guard && goodThrow &&
                         firstThreat >= k.counterFrames + std::abs(choice.x - s.myX) / kStep;
    if (incoming && !counter && !chance(k.reckless))
        return;
    // Waited long enough: it throws even where no throw looks like a kill (an
    // enemy that keeps its guard, or stands where walking cannot take it). A
    // blocked disk comes back to be caught.
    if (goodThrow) {
        throwKey_ = chance(k.wildThrow) ? range(0, 2) : choice.key;
        throwX_ = target_;
        return;
    }
    // No throw kills from here: it goes over the enemy and, once it has waited
    // long enough, throws straight into the guard. The disk comes back along its
    // line; an enemy that throws at it then is open when the disk gets there.
    target_ = std::int32_t(clampX(s.foe.x));
    if (idleMs_ >= patienceMs_) {
        throwKey_ = 0;
        throwX_ = target_;
    }
}

void ComputerPlayer::press(int key)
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
                press(respawnKey_);
                if (skilled())
                    expectOwnThrow(view, respawnKey_, 0);
            }
        }
    } else {
        if (switchFrames_ == 0) {
            target_ = target2_;
            switchFrames_ = -1;
        }
        int direction = target_ < 0 ? 0 : stepDirection(me.x, target_);
        if (skilled())
            direction = walk(view, lag);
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
            const double near = skilled() ? skillOf(level_).stopWithin + 1 : 1;
            if (heldKey_ < 0 && throwKey_ >= 0 && direction == 0 &&
                std::abs(me.x - throwX_) <= near) {
                press(throwKey_);
                if (skilled())
                    expectOwnThrow(view, throwKey_, direction);
                throwKey_ = -1;
                idleMs_ = 0;
                if (!skilled())
                    patienceMs_ = range(300, 1800);
                else
                    patienceMs_ = range(skillOf(level_).patienceLo, skillOf(level_).patienceHi);
            }
        }
        if (sacrifice_ && me.guard && heldKey_ < 0)
            press(0); // only drops the guard: there is no disk to throw
    }
    if (heldKey_ >= 0 && heldKey_ < 3) {
        states.set(side.throws[heldKey_]);
        holdMs_ -= lag;
        --holdFrames_;
        if (holdMs_ <= 0 && holdFrames_ <= 0)
            heldKey_ = -1;
    }
    return states;
}

int ComputerPlayer::walk(const ComputerView &view, std::int32_t lag)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const Skill &k = skillOf(level_);
    if (me.guard) {
        // An enemy disk caught in its box is sent back every frame and never
        // leaves while the box stays: it walks out from under it.
        for (const ComputerDisk &disk : view.disks) {
            const double cx = disk.x + kCentre, cy = disk.y + kCentre;
            if (disk.red == red_ || !within(cx, me.x) || !within(cy, me.y))
                continue;
            int away = cx < me.x + kCentre ? 1 : -1;
            if ((away > 0 && me.x >= kHighest) || (away < 0 && me.x <= kLowest))
                away = -away;
            walkKey_ = away;
            walkMs_ = 0;
            return away;
        }
    }
    int direction = 0;
    if (target_ >= 0 && me.x < target_ - k.stopWithin)
        direction = 1;
    else if (target_ >= 0 && me.x > target_ + k.stopWithin)
        direction = -1;
    // A walking key, once down, stays down a moment, as a finger holds it.
    if (walkKey_ != 0 && direction != walkKey_ && walkMs_ < k.walkHoldMs)
        direction = walkKey_;
    if (direction != walkKey_) {
        walkKey_ = direction;
        walkMs_ = 0;
    } else {
        walkMs_ = std::min(walkMs_ + lag, 60000);
    }
    return direction;
}

void ComputerPlayer::expectOwnThrow(const ComputerView &view, int key, int direction)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const Side &side = red_ ? kRed : kBlue;
    // The disk leaves from where the fighter stands after this frame's step.
    ownThrow_.push_back(
        {red_, walked(me.x, direction), me.y + side.startOffsetY, side.vx[key], side.vy});
}

namespace
{
ComputerPlayer::Seen seenOf(const ComputerDisk &d)
{
    return {d.red, d.x, d.y, d.vx, d.vy};
}
bool onScreen(const ComputerView &view, const ComputerPlayer::Seen &s)
{
    return std::any_of(view.disks.begin(), view.disks.end(),
                       [&](const ComputerDisk &d) { return seenOf(d) == s; });
}
constexpr std::size_t kMaxSeen = 8, kMaxNoticing = 8;
} // namespace

bool ComputerPlayer::perceive(const ComputerView &view, std::int32_t lag)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const ComputerFighter &foe = red_ ? view.blue : view.red;
    const Skill &k = skillOf(level_);

    // The enemy of this frame, beside the frames before.
    const std::uint8_t flags =
        std::uint8_t((foe.present ? kFoePresent : 0) | (foe.dead ? kFoeDead : 0) |
                     (foe.guard ? kFoeGuard : 0) | (foe.shot ? kFoeShot : 0));
    FoeFrame &newest = foeSeen_[std::size_t(foeAt_)];
    if (newest.lag > 0 && newest.lag < kFoeFrameMs) {
        newest = {foe.x, foe.y, flags, newest.lag + lag};
    } else {
        foeAt_ = (foeAt_ + 1) % std::int32_t(foeSeen_.size());
        foeSeen_[std::size_t(foeAt_)] = {foe.x, foe.y, flags, lag};
    }

    // What it believes flies on as it flew.
    const double maxX = view.width - kBox, maxY = view.height - kBox;
    for (Seen &d : seen_)
        fly(d, maxX, maxY);
    for (Noticing &n : noticing_)
        fly(n.disk, maxX, maxY);
    seen_.insert(seen_.end(), ownThrow_.begin(), ownThrow_.end());
    ownThrow_.clear();

    const auto delay = [&] {
        return chance(k.latePercent) ? range(k.lateLo, k.lateHi) : range(k.reactLo, k.reactHi);
    };
    const auto noticed = [&](const Seen &d, bool appear) {
        return std::any_of(noticing_.begin(), noticing_.end(),
                           [&](const Noticing &n) { return n.appear == appear && n.disk == d; });
    };
    const auto notice = [&](const Seen &d, bool appear) {
        if (noticing_.size() >= kMaxNoticing)
            noticing_.erase(noticing_.begin());
        noticing_.push_back({d, appear, delay()});
    };
    // Gone or changed course: its own disk ends as it catches it or gets up,
    // which it knows; anything else it takes in late.
    for (std::size_t i = 0; i < seen_.size();) {
        if (onScreen(view, seen_[i])) {
            ++i;
        } else if (seen_[i].red == red_ && me.guard) {
            seen_.erase(seen_.begin() + std::ptrdiff_t(i));
        } else {
            if (!noticed(seen_[i], false))
                notice(seen_[i], false);
            ++i;
        }
    }
    for (const ComputerDisk &disk : view.disks) {
        const Seen d = seenOf(disk);
        if (std::find(seen_.begin(), seen_.end(), d) == seen_.end() && !noticed(d, true))
            notice(d, true);
    }

    bool took = false;
    for (std::size_t i = 0; i < noticing_.size();) {
        Noticing &n = noticing_[i];
        if ((n.ms -= lag) > 0) {
            ++i;
            continue;
        }
        took = true;
        const auto same = std::find(seen_.begin(), seen_.end(), n.disk);
        if (!n.appear && same != seen_.end())
            seen_.erase(same);
        if (n.appear && same == seen_.end() && onScreen(view, n.disk)) {
            // A disk seen on its new course is no longer looked for on its old one.
            std::erase_if(seen_, [&](const Seen &old) {
                return old.red == n.disk.red && !onScreen(view, old);
            });
            if (seen_.size() >= kMaxSeen)
                seen_.erase(seen_.begin());
            seen_.push_back(n.disk);
        }
        noticing_.erase(noticing_.begin() + std::ptrdiff_t(i));
    }
    return took;
}

ComputerView ComputerPlayer::believed(const ComputerView &view)
{
    ComputerView seen;
    seen.width = view.width;
    seen.height = view.height;
    ComputerFighter &me = red_ ? seen.red : seen.blue;
    ComputerFighter &foe = red_ ? seen.blue : seen.red;
    me = red_ ? view.red : view.blue; // its own fighter it knows without looking

    // The enemy as it was `foeLateMs_` ago, and its walk just before.
    const std::int32_t n = std::int32_t(foeSeen_.size());
    std::int32_t at = foeAt_, age = 0;
    for (int i = 0;
         i + 1 < n && age < foeLateMs_ && foeSeen_[std::size_t((at + n - 1) % n)].lag > 0; ++i) {
        age += foeSeen_[std::size_t(at)].lag;
        at = (at + n - 1) % n;
    }
    const FoeFrame &then = foeSeen_[std::size_t(at)];
    const FoeFrame &before = foeSeen_[std::size_t((at + n - 4) % n)];
    foe = {bool(then.flags & kFoePresent),
           then.x,
           then.y,
           bool(then.flags & kFoeDead),
           bool(then.flags & kFoeGuard),
           bool(then.flags & kFoeShot)};
    const double walked = then.x - before.x;
    foeStep_ = before.lag == 0 || std::abs(walked) > 24 || walked == 0 ? 0 : walked > 0 ? 2 : -2;
    lastFoeX_ = std::int32_t(std::clamp(then.x, -1e6, 1e6));

    for (const Seen &d : seen_)
        seen.disks.push_back({d.red, d.x, d.y, std::int32_t(d.vx), std::int32_t(d.vy)});
    return seen;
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
    if (!skilled())
        return; // the layout of the computer before levels
    auto f64 = [&](double v) { u64(std::bit_cast<std::uint64_t>(v)); };
    auto disk = [&](const Seen &d) {
        out.push_back(d.red ? 1 : 0);
        f64(d.x);
        f64(d.y);
        u64(std::uint64_t(d.vx));
        u64(std::uint64_t(d.vy));
    };
    out.push_back(std::uint8_t(level_));
    for (const std::vector<Seen> *list : {&seen_, &ownThrow_}) {
        i32(std::int32_t(list->size()));
        for (const Seen &d : *list)
            disk(d);
    }
    i32(std::int32_t(noticing_.size()));
    for (const Noticing &n : noticing_) {
        disk(n.disk);
        out.push_back(n.appear ? 1 : 0);
        i32(n.ms);
    }
    for (const FoeFrame &f : foeSeen_) {
        f64(f.x);
        f64(f.y);
        out.push_back(f.flags);
        i32(f.lag);
    }
    for (std::int32_t v : {foeAt_, foeLateMs_, misjudge_, walkKey_, walkMs_})
        i32(v);
    out.push_back(sacrifice_ ? 1 : 0);
}

std::uint64_t ComputerPlayer::Checksum() const
{
    std::vector<std::uint8_t> bytes;
    Serialize(bytes);
    Fnv1a hash;
    hash.Bytes(bytes.data(), bytes.size());
    return hash.Sum();
}
