// A computer player read back from the layout Serialize writes (a match that a
// joining process is given); the fields in the same order as there.
#include "core/ComputerPlayer.h"

#include <bit>
#include <cmath>

namespace
{

// Reads values front to back, and each read returns false when too few bytes are left. at_ moves
// only past bytes already known to exist, so it never exceeds b_.size() and the unsigned
// subtraction in the wider reads cannot wrap.
class Bytes
{
  public:
    explicit Bytes(std::span<const std::uint8_t> b) : b_(b) {}
    bool u8(std::uint8_t &v)
    {
        if (at_ >= b_.size())
            return false;
        v = b_[at_++];
        return true;
    }
    // Takes only 0 or 1, so two different bytes can never stand for the same flag.
    bool flag(bool &v)
    {
        std::uint8_t x;
        if (!u8(x) || x > 1)
            return false;
        v = x == 1;
        return true;
    }
    bool u64(std::uint64_t &v)
    {
        if (b_.size() - at_ < 8)
            return false;
        // Lowest byte first: 01 02 followed by six zeros gives 1 + 2 * 256 = 513.
        v = 0;
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t(b_[at_++]) << (8 * i);
        return true;
    }
    bool i64(std::int64_t &v)
    {
        std::uint64_t x;
        return u64(x) && ((v = std::int64_t(x)), true);
    }
    bool i32(std::int32_t &v)
    {
        if (b_.size() - at_ < 4)
            return false;
        std::uint32_t x = 0;
        for (int i = 0; i < 4; ++i)
            x |= std::uint32_t(b_[at_++]) << (8 * i);
        v = std::int32_t(x);
        return true;
    }
    // Copies the bits unchanged, then refuses infinities and NaN; a NaN would make a player
    // compare unequal to its own copy. v is already overwritten when this fails, so the caller
    // must discard it.
    bool f64(double &v)
    {
        std::uint64_t x;
        if (!u64(x))
            return false;
        v = std::bit_cast<double>(x);
        return std::isfinite(v);
    }
    bool atEnd() const { return at_ == b_.size(); }

  private:
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
};

// Lists of disks a match holds: a few; more is not a computer's.
constexpr std::int32_t kMostDisks = 64;

} // namespace

std::optional<ComputerPlayer> ComputerPlayer::Deserialize(std::span<const std::uint8_t> bytes)
{
    Bytes in(bytes);
    ComputerPlayer c;
    // Once one read fails, ok keeps the later ones from running, so no field is filled from the
    // wrong place.
    bool ok = in.flag(c.red_) && in.u64(c.rng_) && in.u64(c.expected_);
    for (std::int32_t *v :
         {&c.reactMs_,  &c.lookMs_,     &c.target_,   &c.target2_,       &c.switchFrames_,
          &c.throwKey_, &c.throwX_,     &c.heldKey_,  &c.holdMs_,        &c.holdFrames_,
          &c.idleMs_,   &c.patienceMs_, &c.openMs_,   &c.respawnWaitMs_, &c.respawnKey_,
          &c.slip_,     &c.slipMs_,     &c.aimNoise_, &c.lastFoeX_,      &c.foeStep_})
        ok = ok && in.i32(*v);
    // The keys are throw keys 0 to 2, or none.
    for (std::int32_t key : {c.throwKey_, c.heldKey_, c.respawnKey_})
        ok = ok && key >= -1 && key <= 2;
    if (!ok)
        return std::nullopt;
    // One flag, two 64-bit values and twenty 32-bit ones make 1 + 16 + 80 = 97 bytes. Input that
    // ends exactly here carries no level, and c keeps its default, Classic.
    if (in.atEnd())
        return c; // the computer before levels
    std::uint8_t level;
    // Level 0 is refused because Classic is told by the short form alone.
    if (!in.u8(level) || level == 0 || level > std::uint8_t(kLastComputerLevel))
        return std::nullopt;
    c.level_ = ComputerLevel(level);
    const auto disk = [&in](Seen &d) {
        return in.flag(d.red) && in.f64(d.x) && in.f64(d.y) && in.i64(d.vx) && in.i64(d.vy);
    };
    for (std::vector<Seen> *list : {&c.seen_, &c.ownThrow_}) {
        std::int32_t n;
        // Checked before the resize: a negative count would become a huge size once converted.
        if (!in.i32(n) || n < 0 || n > kMostDisks)
            return std::nullopt;
        list->resize(std::size_t(n));
        for (Seen &d : *list)
            if (!disk(d))
                return std::nullopt;
    }
    std::int32_t n;
    if (!in.i32(n) || n < 0 || n > kMostDisks)
        return std::nullopt;
    c.noticing_.resize(std::size_t(n));
    for (Noticing &notice : c.noticing_)
        if (!disk(notice.disk) || !in.flag(notice.appear) || !in.i32(notice.ms))
            return std::nullopt;
    // No count comes first: the array's own size says how many frames to read, so changing it
    // changes the layout.
    for (FoeFrame &f : c.foeSeen_)
        if (!in.f64(f.x) || !in.f64(f.y) || !in.u8(f.flags) || !in.i32(f.lag))
            return std::nullopt;
    for (std::int32_t *v : {&c.foeAt_, &c.foeLateMs_, &c.misjudge_, &c.walkKey_, &c.walkMs_,
                            &c.quietMs_, &c.quietLimitMs_, &c.farX_, &c.farRestMs_})
        if (!in.i32(*v))
            return std::nullopt;
    // foeAt_ indexes foeSeen_, so only 0 to 47 may pass. Bytes left over after the last field are
    // refused too.
    if (!in.flag(c.sacrifice_) || !in.atEnd() || c.foeAt_ < 0 ||
        c.foeAt_ >= std::int32_t(c.foeSeen_.size()))
        return std::nullopt;
    return c;
}
