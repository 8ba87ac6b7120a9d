#pragma once
// What the computer foresees: disks flying on and bouncing, its own walks, the
// enemy walking on, and from them the value of a route while its disk is out and
// the best throw while it holds it. All of it is plain geometry of the arena,
// misjudged as the caller says.
#include "core/Sides.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ai
{

constexpr double kBox = 64;    // a fighter's box and a disk's frame
constexpr double kCentre = 32; // the disk's centre in its frame
constexpr double kStep = kSideStep;
// Where walking can take a fighter: a step past either limit.
constexpr double kLowest = kLeftLimit - kSideStep, kHighest = kRightLimit + kSideStep;
constexpr int kHorizon = 400;    // frames it thinks ahead
constexpr int kFoeReaction = 20; // frames it allows the enemy to see a throw
constexpr double kMaxWalkToThrow = 96;
// Past this many pixels a frame a disk crosses a line in a frame or two and
// rarely where a fighter can be: it cannot be counted on to be caught, nor to
// stay in a box.
constexpr int kCatchableSpeed = 15;

// Values of a throw.
constexpr double kSureKill = 100, kLikelyKill = 60, kBlocked = 12;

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

inline bool within(double c, double boxEdge, double size = kBox)
{
    return c >= boxEdge && c <= boxEdge + size;
}

// One frame of walking towards `target`: -1 left, 1 right, 0 there.
inline int stepDirection(double x, double target)
{
    if (x < target - 1)
        return 1;
    if (x > target + 1)
        return -1;
    return 0;
}

inline double walked(double x, int direction)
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
        return place((phase_ + frames) % period_);
    }
    // At() for each of `frames` (ascending) into `out`: a run of frames one
    // after another takes no division.
    void Along(const std::vector<int> &frames, std::vector<double> &out) const
    {
        out.clear();
        if (v_ == 0) {
            out.assign(frames.size(), x_);
            return;
        }
        int last = -2, u = 0;
        for (int f : frames) {
            u = f == last + 1 ? (u + 1 == period_ ? 0 : u + 1) : (phase_ + f) % period_;
            last = f;
            out.push_back(place(u));
        }
    }

  private:
    double place(int u) const
    {
        return u <= period_ / 2 ? low_ + double(v_) * u : low_ + double(v_) * (period_ - u);
    }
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
    // How far it keeps from an enemy disk's path beyond its box: room for where
    // it stops short and for its misjudging.
    double clearance = 0;
    double enemyDiskX = -1; // where an enemy disk flies (-1: none)
    // The levels know a disk that no fighter can catch: one too fast, or
    // flying where no box can stand (in the wall beyond the walking limit).
    bool knowsCatches = false;
};

inline bool catchable(const Flying &d, double cx)
{
    return std::abs(d.vy) <= kCatchableSpeed && cx >= kLowest && cx <= kHighest + kBox;
}

inline bool inLine(double cy, double lineY)
{
    return within(cy, lineY);
}

inline double clampX(double x)
{
    return std::clamp(x, kLowest, kHighest);
}

struct ThrowChoice {
    int key = 0;
    double x = 0;
    double value = -1e9;
};

// An own disk's path: the enemy's box sends it back or is hit; its passes
// through the own line are the chances to catch it.
std::vector<Pass> ownFlight(Flying d, const Scene &s, const Misjudge &slip);
// An enemy disk's path through the own line, until the enemy could catch it
// (`back` is lowered to that frame).
std::vector<Pass> enemyFlight(Flying d, const Scene &s, int &back, const Misjudge &slip);
// How good a route is while its disk is out: staying alive comes first, then
// catching the disk early.
double routeValue(const Route &route, const Scene &s, double endX);
// The best throw from places within `walkReach` (or only from here).
ThrowChoice bestThrow(const Scene &s, bool mayWalk, double walkReach = kMaxWalkToThrow);
// The best throw from any of `starts` (walked to first).
ThrowChoice bestThrowFrom(const Scene &s, const std::vector<double> &starts);

} // namespace ai
