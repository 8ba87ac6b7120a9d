// What the computer means to do, made at each look from what it believes it
// sees:
// - down: get up at once or after a while, throwing from where it fell;
// - its disk out: walk where no enemy disk reaches its box before its own disk
//   is back, and under its own disk to catch it; after dodging long enough, go
//   under its own disk whatever else comes;
// - holding its disk: keep it while an enemy disk is on its way; otherwise walk
//   to where a throw meets the enemy, and throw when the enemy is open (its disk
//   out) or when it has waited long enough.
// It sees disks' paths as a player learns them: straight lines that bounce off
// the edges, 5 pixels a frame, and the enemy's walk as it goes on.
#include "core/ComputerForesight.h"
#include "core/ComputerPlayer.h"
#include "core/ComputerSkill.h"

using namespace ai;

namespace
{
constexpr int kThreatFrames = 150; // an enemy disk this near keeps the guard up
constexpr std::int32_t kFarRestMs = 500;
} // namespace

void ComputerPlayer::look(const ComputerView &view, bool sawChange)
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
        s.clearance = k.clearance;
        s.knowsCatches = true;
        const double sign = misjudge_ / 1000.0;
        slip = {0, sign * k.errPerFrame, sign * k.errPerBounce};
    }
    bool ownDisk = false, fastOwnDisk = false;
    for (const ComputerDisk &disk : view.disks) {
        const Flying d{disk.x, disk.y, disk.vx, disk.vy};
        if (disk.red == red_) {
            s.ownPasses.push_back(ownFlight(d, s, slip));
            ownDisk = true;
            fastOwnDisk = fastOwnDisk || std::abs(disk.vy) > kCatchableSpeed;
        } else if (!foe.guard) { // a guarding enemy's disks end at their next step
            s.enemyPasses.push_back(enemyFlight(d, s, s.foeBack, slip));
            s.enemyDiskX = disk.x;
        }
    }

    if (me.dead) {
        farX_ = -1;
        return planDown(s);
    }
    respawnWaitMs_ = -1;
    switchFrames_ = -1;

    // Its Shot flag set and no disk of its own anywhere (left out when the last
    // match was left, or ended by a guard taken up while it flew): it can throw
    // again only once it has been killed, so it leaves its guard open.
    sacrifice_ = skilled() && me.shot && !ownDisk;

    if (!me.guard || sacrifice_) { // open: keep out of enemy disks' way and catch its own
        farX_ = -1;
        return planOpen(s, ownDisk, fastOwnDisk);
    }
    planHolding(s, sawChange);
}

void ComputerPlayer::planDown(const Scene &s)
{
    sacrifice_ = false;
    if (respawnWaitMs_ < 0 && heldKey_ < 0) { // get up at once, or lie a while
        if (!skilled())
            respawnWaitMs_ = chance(50) ? 0 : range(300, 1500);
        else
            respawnWaitMs_ = chance(skillOf(level_).getUpAtOnce) ? 0 : range(300, 1500);
    }
    respawnKey_ = bestThrow(s, false).key; // the disk leaves from where it fell
}

void ComputerPlayer::planOpen(Scene &s, bool ownDisk, bool fastOwnDisk)
{
    throwKey_ = -1;
    const std::int32_t maxDodgeMs = skilled() ? skillOf(level_).maxDodgeMs : kMaxDodgeMs;
    // It takes its chance: caught first, or killed. A disk it cannot catch (too
    // fast, or sent back and forth between a wall and a guard, never passing its
    // line) comes back only through its death, so it stops dodging at once and
    // meets the first enemy disk it can reach.
    const bool neverBack = std::all_of(s.ownPasses.begin(), s.ownPasses.end(),
                                       [](const auto &p) { return p.empty(); });
    const bool onlyDeathGivesItBack = skilled() && (!ownDisk || fastOwnDisk || neverBack);
    if (onlyDeathGivesItBack && goToBeKilled(s))
        return;
    if (openMs_ >= maxDodgeMs || onlyDeathGivesItBack || (skilled() && quietMs_ >= quietLimitMs_))
        s.enemyPasses.clear();
    std::vector<double> targets{s.myX, kLowest, kHighest};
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
        const auto [low, high] = std::minmax_element(
            passes.begin(), passes.end(), [](const Pass &a, const Pass &b) { return a.cx < b.cx; });
        for (double cx : {low->cx, high->cx}) {
            targets.push_back(clampX(cx - kBox - kStep - s.clearance));
            targets.push_back(clampX(cx + kStep + s.clearance));
        }
        threatEnds = std::max(threatEnds, passes.back().frame);
    }
    Route best;
    double bestValue = -1e18;
    double bestSecond = -1;
    for (double t : targets) {
        Route r;
        r.first = Walk::To(s.myX, t);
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
}

// Where it can be killed soonest: under the first enemy disk it can reach, or
// under one that flies, or over the enemy. False: nowhere.
bool ComputerPlayer::goToBeKilled(const Scene &s)
{
    int soonest = kHorizon + 1;
    for (const auto &passes : s.enemyPasses)
        for (const Pass &p : passes) {
            const double x = clampX(p.cx - kCentre);
            if (p.frame < soonest && std::abs(x - s.myX) <= kStep * p.frame) {
                soonest = p.frame;
                target_ = std::int32_t(x);
            }
        }
    if (soonest <= kHorizon)
        return true;
    // None crosses where it can be before its owner could catch it: it waits
    // under one, for the owner may miss it.
    if (s.enemyDiskX >= 0) {
        target_ = std::int32_t(clampX(s.enemyDiskX));
        return true;
    }
    // No enemy disk flies: it stands over the enemy, where a throw kills it.
    if (s.foe.alive) {
        target_ = std::int32_t(clampX(s.foe.x));
        return true;
    }
    return false;
}

void ComputerPlayer::planHolding(const Scene &s, bool sawChange)
{
    const std::int32_t keptFar = farX_;
    farX_ = -1;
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
    // Only a disk that comes near where it stands or would throw from keeps its
    // guard up: one that crosses its line far off (or too fast to stop there)
    // leaves it free to throw.
    const double nearLo = std::min(s.myX, choice.x) - kBox - s.clearance,
                 nearHi = std::max(s.myX, choice.x) + kBox + s.clearance;
    incoming = false;
    firstThreat = kHorizon + 1;
    for (const auto &passes : s.enemyPasses)
        for (const Pass &p : passes)
            if (p.cx >= nearLo && p.cx <= nearHi + kBox) {
                incoming = incoming || p.frame <= kThreatFrames;
                firstThreat = std::min(firstThreat, p.frame);
                break;
            }
    const bool goodThrow = choice.value >= kLikelyKill - 0.25 * kMaxWalkToThrow / kStep;
    // The enemy's disk is out and still far from its line: a throw now and a step
    // aside after it.
    const bool counter = k.counterFrames > 0 && !s.foe.guard && goodThrow &&
                         firstThreat >= k.counterFrames + std::abs(choice.x - s.myX) / kStep;
    // After a long while without anybody falling, no disk keeps it from a
    // throw: an enemy whose disk can never come back stands open for good.
    if (incoming && !counter && !chance(k.reckless) && quietMs_ < quietLimitMs_)
        return;
    // Waited long enough: it throws even where no throw looks like a kill (an
    // enemy that keeps its guard, or stands where walking cannot take it). A
    // blocked disk comes back to be caught.
    if (goodThrow) {
        throwKey_ = chance(k.wildThrow) ? range(0, 2) : choice.key;
        throwX_ = target_;
        return;
    }
    // No throw from near here kills an open enemy: one from farther along the
    // line may, off a wall. Where it found one it keeps walking while a throw
    // from there still kills. Where it found none it looks along the whole
    // line again when something new comes, or after a while.
    if (!s.foe.guard) {
        const auto killsFrom = [&s](const ThrowChoice &far) {
            return far.value + 0.25 * Walk::To(s.myX, far.x).frames >= kLikelyKill;
        };
        if (keptFar >= 0 && killsFrom(bestThrowFrom(s, {double(keptFar)}))) {
            target_ = farX_ = keptFar;
            return;
        }
        if (sawChange || farRestMs_ == 0) {
            const ThrowChoice far = bestThrow(s, true, kHighest - kLowest);
            if (killsFrom(far)) {
                target_ = farX_ = std::int32_t(far.x);
                return;
            }
            farRestMs_ = kFarRestMs;
        }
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

int ComputerPlayer::walk(const ComputerView &view, std::int32_t lag)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const Skill &k = skillOf(level_);
    if (me.guard) {
        // An enemy disk caught in its box is sent back every frame and never
        // leaves while the box stays: it walks out from under it. (A faster
        // disk is in the box for a frame, sent back, and flies on.)
        for (const ComputerDisk &disk : view.disks) {
            const double cx = disk.x + kCentre, cy = disk.y + kCentre;
            if (disk.red == red_ || !within(cx, me.x) || !within(cy, me.y) ||
                std::abs(disk.vy) > kCatchableSpeed)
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
    // Nor does it step onto an enemy disk beside its box in its line: the disk
    // would be sent back and forth between the wall and its guard for good. A
    // step now counts where the disk is two steps on.
    if (me.guard && direction != 0)
        for (const ComputerDisk &disk : view.disks) {
            Flying d{disk.x, disk.y, disk.vx, disk.vy};
            for (int step = 0; step < 2 && disk.red != red_ && std::abs(disk.vy) <= kCatchableSpeed;
                 ++step) {
                fly(d, view.width - kBox, view.height - kBox);
                if (within(d.y + kCentre, me.y) && within(d.x + kCentre, walked(me.x, direction)))
                    direction = 0;
            }
        }
    if (direction != walkKey_) {
        walkKey_ = direction;
        walkMs_ = 0;
    } else {
        walkMs_ = std::min(walkMs_ + lag, 60000);
    }
    return direction;
}