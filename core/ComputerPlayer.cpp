// The computer's frame: it takes in the scene, makes its plan at a look, and
// presses its keys for the plan as a person holds them. Its memory is a plain
// value, written out field by field for snapshots and their sums.
#include "core/ComputerPlayer.h"

#include "core/ComputerForesight.h"
#include "core/ComputerSkill.h"
#include "platform/Fnv1a.h"

#include <algorithm>
#include <bit>

using namespace ai;

// Seeds the generator and makes the first draws. Every draw advances the same state, so their
// number and order matter: adding or moving one changes all later choices for a given seed.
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
    quietLimitMs_ = range(kQuietMs, kQuietMsLatest);
}

// Both ends can come up: 300 to 1800 gives a remainder of 0 to 1500 added to 300. `hi` must not be
// below `lo`; one below it would make the divisor zero.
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

// True for draws below `percent`, so 0 never succeeds and 100 always does, yet either still uses
// up a draw.
bool ComputerPlayer::chance(int percent)
{
    return range(0, 99) < percent;
}

// Plans change only at a look, but act() runs every frame on the real view. The skilled levels
// plan from believed() instead, so their plan can differ from the scene they walk in. An absent
// fighter returns before any timer or draw moves.
TDXInputStates ComputerPlayer::Decide(const ComputerView &view, std::int32_t lagCount)
{
    const ComputerFighter &me = red_ ? view.red : view.blue;
    if (!me.present)
        return {};
    const std::int32_t lag = std::max<std::int32_t>(lagCount, 1);
    if (!skilled()) {
        if (noticeClassic(view, lag)) {
            look(view);
            lookMs_ = range(60, 140);
        }
        return act(view, lag);
    }
    // Each change is taken in after its own delay; besides, it looks round now
    // and then, and at every look it judges afresh.
    const bool sawChange = perceive(view, lag);
    lookMs_ -= lag;
    farRestMs_ = std::max(0, farRestMs_ - lag);
    const bool lookNow = sawChange || lookMs_ <= 0;
    if (lookNow) {
        const Skill &k = skillOf(level_);
        // Drawn before look(), which reads them, and kept until the next one. `misjudge_` is in
        // thousandths: -500 gives half the level's error, with its sign turned.
        aimNoise_ = range(-k.aim, k.aim);
        misjudge_ = range(-1000, 1000);
        foeLateMs_ = range(k.foeLateLo, k.foeLateHi);
        look(believed(view), sawChange);
        lookMs_ = range(k.lookLo, k.lookHi);
    }
    return act(view, lag);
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
    if (skilled()) {
        const bool fall = view.red.dead || view.blue.dead;
        // `quietMs_` is above 0 only on the first frame of a fall, so the limit is drawn once and
        // not again while the body lies there.
        if (fall && quietMs_ > 0)
            quietLimitMs_ = range(kQuietMs, kQuietMsLatest);
        quietMs_ = fall ? 0 : std::min(quietMs_ + lag, kQuietMsCap);
    }
    if (me.dead) {
        openMs_ = 0;
        if (me.shot) {
            // Just killed: a throw key still down would get it up without a disk.
            heldKey_ = -1;
        } else if (heldKey_ < 0 && respawnWaitMs_ >= 0) {
            // -1 means no wait is set. A wait of 0 presses in this same frame, since `lag` is at
            // least 1.
            respawnWaitMs_ -= lag;
            if (respawnWaitMs_ <= 0) {
                respawnWaitMs_ = -1;
                press(respawnKey_);
                if (skilled())
                    expectOwnThrow(view, respawnKey_, 0);
            }
        }
    } else {
        // Tested before the direction is chosen and counted down after it: a count of 3 gives
        // three frames towards the first target, and the fourth heads for the second.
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
        // `lag` is capped before the addition, so a huge one cannot overflow the sum.
        openMs_ =
            me.shot && !me.guard ? std::min(kMaxDodgeMs, openMs_ + std::min(lag, kMaxDodgeMs)) : 0;
        if (me.guard && !me.shot) {
            idleMs_ += lag;
            // walk() stops asking for steps within `stopWithin` of the target, so a tighter test
            // here could leave it standing short and never throwing.
            const double near = skilled() ? skillOf(level_).stopWithin + 1 : 1;
            if (heldKey_ < 0 && throwKey_ >= 0 && direction == 0 &&
                std::abs(me.x - throwX_) <= near) {
                press(throwKey_);
                if (skilled())
                    expectOwnThrow(view, throwKey_, direction);
                // The planned throw is spent; only a later look can set another.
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
    // Comes last so that a key pressed above goes out in this very frame.
    if (heldKey_ >= 0 && heldKey_ < 3) {
        states.set(side.throws[heldKey_]);
        holdMs_ -= lag;
        --holdFrames_;
        // Both counts must run out: with 50 ms to hold and a lag of 100, the time is gone after
        // one frame but the key stays for a second.
        if (holdMs_ <= 0 && holdFrames_ <= 0)
            heldKey_ = -1;
    }
    return states;
}

// Order and widths are the format, lowest byte first. A field left out here is missing from
// Checksum() too.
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
    // Writes the exact bits, so no rounding creeps in, but 0.0 and -0.0 give different sums.
    auto f64 = [&](double v) { u64(std::bit_cast<std::uint64_t>(v)); };
    auto disk = [&](const Seen &d) {
        out.push_back(d.red ? 1 : 0);
        f64(d.x);
        f64(d.y);
        u64(std::uint64_t(d.vx));
        u64(std::uint64_t(d.vy));
    };
    out.push_back(std::uint8_t(level_));
    // The count goes ahead of the entries, so lists of different lengths cannot run into each
    // other.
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
    for (std::int32_t v : {foeAt_, foeLateMs_, misjudge_, walkKey_, walkMs_, quietMs_,
                           quietLimitMs_, farX_, farRestMs_})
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
