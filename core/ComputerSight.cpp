// How the computer takes in the scene. Classic compares each frame with what it
// expected from the last one (disks flying on and sparking off the edges are
// expected; a new disk, a block, a kill, a catch or a fall are not) and looks
// again 150 to 250 ms after a surprise. The levels keep what they believe flies,
// take in each change after a delay of its own, see the enemy as it was a moment
// ago, and know their own throws without looking.
#include "core/ComputerForesight.h"
#include "core/ComputerPlayer.h"
#include "core/ComputerSkill.h"

#include <algorithm>
#include <bit>

using namespace ai;

namespace
{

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

constexpr std::uint8_t kFoePresent = 1, kFoeDead = 2, kFoeGuard = 4, kFoeShot = 8;
// The enemy's frames are kept at least this far apart, so that the memory spans
// the longest delay however fast the frames come.
constexpr std::int32_t kFoeFrameMs = 5;

} // namespace

bool ComputerPlayer::noticeClassic(const ComputerView &view, std::int32_t lag)
{
    const ComputerFighter &foe = red_ ? view.blue : view.red;
    const std::int32_t foeX = std::int32_t(std::clamp(foe.x, -1e6, 1e6));
    foeStep_ = std::abs(foeX - lastFoeX_) <= 2 ? foeX - lastFoeX_ : 0;
    lastFoeX_ = foeX;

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
        return reactMs_ <= 0;
    }
    lookMs_ -= lag;
    return lookMs_ <= 0;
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

void ComputerPlayer::rememberFoe(const ComputerFighter &foe, std::int32_t lag)
{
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
}

bool ComputerPlayer::perceive(const ComputerView &view, std::int32_t lag)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    const Skill &k = skillOf(level_);
    rememberFoe(red_ ? view.blue : view.red, lag);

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