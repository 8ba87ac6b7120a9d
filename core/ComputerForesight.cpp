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
        const double reach = s.foe.alive ? kStep * (k - 1) : 0;
        const bool mayCatch = !s.knowsCatches || catchable(d, cx);
        if (mayCatch && inLine(cy, s.foe.y) && cx >= s.foe.x - reach &&
            cx <= s.foe.x + reach + kBox) {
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
    for (const auto &passes : s.enemyPasses)
        for (const Pass &p : passes)
            if (within(p.cx, route.At(p.frame) - s.clearance, kBox + 2 * s.clearance)) {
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

ThrowChoice bestThrow(const Scene &s, bool mayWalk, double walkReach)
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
        for (double dx = -walkReach; dx <= walkReach; dx += 12)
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

} // namespace ai
