/*
 * Looks ahead frame by frame, up to kHorizon, to judge where to walk and how to throw. The two
 * flight functions turn a moving disk into its passes, the frames and places where it crosses the
 * player's own line; routeValue scores a walk against such lists held in the Scene. Throws are
 * chosen separately, by trying each start and key against the enemy's expected place.
 */
#include "core/ComputerForesight.h"

namespace ai
{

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
        // The hit is tested on the true centre; the slip only shifts the recorded passes. A
        // guarding enemy reverses the disk, which counts as a bounce; an unguarded one dies, and
        // the disk flies back three times as fast.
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

std::vector<Pass> enemyFlight(Flying d, const Scene &s, int &back, const Misjudge &slip)
{
    std::vector<Pass> passes;
    int bounces = 0;
    for (int k = 1; k <= kHorizon; ++k) {
        bounces += fly(d, s.maxX, s.maxY);
        const double cx = d.x + kCentre, cy = d.y + kCentre;
        if (inLine(cy, s.myY))
            passes.push_back({k, cx + slip.At(k, bounces)});
        // The enemy may have walked k - 1 steps either way by frame k, so its catching range
        // widens with time.
        const double reach = s.foe.alive ? kStep * (k - 1) : 0;
        const bool mayCatch = !s.knowsCatches || catchable(d, cx);
        if (mayCatch && inLine(cy, s.foe.y) && cx >= s.foe.x - reach &&
            cx <= s.foe.x + reach + kBox) {
            // Only ever lowered, so one variable passed for several disks ends with the earliest
            // catch; the caller must set it high beforehand.
            back = std::min(back, k);
            break;
        }
    }
    return passes;
}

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
    // Only a disk's first touch counts. The box is widened by the clearance on both sides, and a
    // touch in the very frame of the catch still kills.
    for (const auto &passes : s.enemyPasses)
        for (const Pass &p : passes)
            if (within(p.cx, route.At(p.frame) - s.clearance, kBox + 2 * s.clearance)) {
                if (p.frame <= caught) // not yet guarding: killed; else sent back
                    death = std::min(death, p.frame);
                break;
            }
    // A later death scores better: frame 30 gives -999970. A catch at frame 40 gives 96000, so
    // survival outweighs it by far.
    if (death <= kHorizon)
        return -1e6 + death;
    double value = 0;
    if (caught <= kHorizon)
        value = 1e5 - 100.0 * caught;
    else
        for (const auto &passes : s.ownPasses)
            if (!passes.empty()) // not in time: be as near as it can
                value -= std::abs(endX - (passes.front().cx - kCentre));
    // A tie-breaker: 100 units of walking cost 1, while a catch one frame sooner gains 100.
    return value - 0.01 * std::abs(endX - s.myX);
}

namespace
{

// An enemy standing at `foeAt` when the disk leaves, who starts to walk away
// once it has seen the throw, gets out of its way to one side or the other.
bool escapes(const std::vector<int> &frames, const std::vector<double> &across, double foeAt)
{
    bool left = true, right = true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double cx = across[i] + kCentre;
        // No dodge until the reaction time is over, then one step a frame. Each side must clear
        // every crossing by itself, as the enemy cannot change direction midway.
        const double dodge = kStep * std::max(0, frames[i] - 1 - kFoeReaction);
        left = left && !within(cx, std::max(kLowest, foeAt - dodge));
        right = right && !within(cx, std::min(kHighest, foeAt + dodge));
    }
    return left || right;
}

// The disk's height is the same for every throw: the frames in which its centre
// crosses the enemy's line before it comes back to its own.
std::vector<int> framesAcrossFoe(const Scene &s)
{
    std::vector<int> frames;
    Flying d{0, s.myY + s.side->startOffsetY, 0, s.side->vy};
    for (int k = 1; k <= kHorizon; ++k) {
        fly(d, s.maxX, s.maxY);
        const double cy = d.y + kCentre;
        // Tested before the enemy's line, so crossings after the return are left out.
        if (inLine(cy, s.myY))
            break;
        if (inLine(cy, s.foe.y))
            frames.push_back(k);
    }
    return frames;
}

} // namespace

ThrowChoice bestThrow(const Scene &s, bool mayWalk, double walkReach)
{

    // Standing still comes first, and later starts must be strictly better to replace it. A
    // walkReach of 24 adds -24, -12, 12 and 24.
    std::vector<double> starts{s.myX};
    if (mayWalk)
        for (double dx = -walkReach; dx <= walkReach; dx += 12)
            if (dx != 0)
                starts.push_back(clampX(s.myX + dx));
    return bestThrowFrom(s, starts);
}

ThrowChoice bestThrowFrom(const Scene &s, const std::vector<double> &starts)
{
    ThrowChoice best;
    best.x = s.myX;
    const std::vector<int> acrossFoe = framesAcrossFoe(s);
    if (acrossFoe.empty() || !s.foe.present)
        return best;
    std::vector<double> across; // the disk's left edge in those frames
    for (double x0 : starts) {
        const Walk walk = Walk::To(s.myX, x0);
        const int wait = walk.frames;
        // This bound holds only while kSureKill is the highest of the throw values. Eight frames
        // of walking cost 2 points.
        if (kSureKill - 0.25 * wait <= best.value)
            continue; // no throw from there can be worth more
        const double foeAtThrow = s.foe.At(wait);
        for (int key = 0; key < 3; ++key) {
            // Sideways only: the height is known already.
            Zigzag(walk.end, s.side->vx[key], s.maxX).Along(acrossFoe, across);
            // Zero can mean no hit because frames count from 1.
            int hitFrame = 0;
            for (std::size_t i = 0; i < across.size() && !hitFrame; ++i)
                if (within(across[i] + kCentre, s.foe.At(wait + acrossFoe[i] - 1)))
                    hitFrame = acrossFoe[i];
            double value = 0;
            if (hitFrame && s.foe.alive) {
                // The hit must land before foeBack, counted from now: a wait of 4 and a hit at 20
                // need foeBack above 24.
                const bool open = !s.foe.guard && wait + hitFrame < s.foeBack;
                value = !open                                    ? kBlocked
                        : escapes(acrossFoe, across, foeAtThrow) ? kLikelyKill
                                                                 : kSureKill;
            }
            value -= 0.25 * wait;
            if (value > best.value)
                best = {key, walk.end, value};
        }
    }
    return best;
}

} // namespace ai
