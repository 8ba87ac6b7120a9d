/*
 * Turns a match snapshot into bytes and back. The visit templates name the fixed fields once and
 * run over either the writer or the reader, so both ways keep the same order; sprite maps, index
 * lists and computer players vary in length and are handled outside them, each behind its own
 * count. Reading goes strictly forward, and the first value that fails its check makes DecodeMatch
 * give up the whole snapshot. The limits below are tested only when reading.
 */
#include "net/MatchWire.h"

#include <bit>
#include <cmath>

namespace net
{

namespace
{

// Far larger than any match: a count past these is not a match's.
constexpr std::uint32_t kMostSprites = 4096;
// For one sprite's map, not for all maps together.
constexpr std::uint32_t kMostMapCells = 1 << 16;
// In UTF-16 units of two bytes, so a text takes at most 512 bytes after its count.
constexpr std::uint32_t kMostTextUnits = 256;
constexpr std::uint32_t kMostComputerBytes = 4096;
// Places and speeds of a match stay well inside this; past it a sprite would
// be drawn nowhere on any screen.
constexpr double kFarthest = 1e7;

class Out
{
  public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void b(bool v) { u8(v ? 1 : 0); }
    // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(std::uint8_t(v >> (8 * i)));
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    // The bit pattern travels, low half first, so a double comes back exactly, without the
    // rounding a decimal text could bring.
    void f64(double v)
    {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    // The count is of UTF-16 units, not characters: one outside the basic plane counts as two.
    void text(const QString &s)
    {
        u32(std::uint32_t(s.size()));
        for (QChar c : s) {
            u8(std::uint8_t(c.unicode()));
            u8(std::uint8_t(c.unicode() >> 8));
        }
    }
    std::vector<std::uint8_t> bytes;
};

// Each read checks the bytes left before it moves at_, so at_ never passes the end and b_.size() -
// at_ cannot wrap round. A failed read may already have used up part of its value, as f64 does
// when only its low half is there, so nothing more should be read after a failure.
class In
{
  public:
    explicit In(std::span<const std::uint8_t> b) : b_(b) {}
    bool u8(std::uint8_t &v)
    {
        if (at_ >= b_.size())
            return false;
        v = b_[at_++];
        return true;
    }
    bool b(bool &v)
    {
        std::uint8_t x;
        // Any byte but 0 or 1 is refused, so a bool has just one form on the wire.
        if (!u8(x) || x > 1)
            return false;
        v = x == 1;
        return true;
    }
    bool u32(std::uint32_t &v)
    {
        if (b_.size() - at_ < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(b_[at_++]) << (8 * i);
        return true;
    }
    bool i32(std::int32_t &v)
    {
        std::uint32_t x;
        if (!u32(x))
            return false;
        v = std::int32_t(x);
        return true;
    }
    // v is set even when it is over the limit, so the result must be tested before v sizes
    // anything.
    bool count(std::uint32_t &v, std::uint32_t most) { return u32(v) && v <= most; }
    bool f64(double &v)
    {
        std::uint32_t lo, hi;
        if (!u32(lo) || !u32(hi))
            return false;
        v = std::bit_cast<double>(std::uint64_t(hi) << 32 | lo);
        return std::isfinite(v) && std::abs(v) <= kFarthest;
    }
    bool text(QString &s)
    {
        std::uint32_t n;
        // The bytes are checked before the string is resized: a count of 3 needs 6 bytes left.
        if (!count(n, kMostTextUnits) || b_.size() - at_ < 2 * std::size_t(n))
            return false;
        s.resize(qsizetype(n));
        for (std::uint32_t i = 0; i < n; ++i, at_ += 2)
            s[qsizetype(i)] = QChar(char16_t(b_[at_] | b_[at_ + 1] << 8));
        return true;
    }
    bool raw(std::vector<std::uint8_t> &v, std::size_t n)
    {
        if (b_.size() - at_ < n)
            return false;
        v.assign(b_.begin() + std::ptrdiff_t(at_), b_.begin() + std::ptrdiff_t(at_ + n));
        at_ += n;
        return true;
    }
    bool atEnd() const { return at_ == b_.size(); }

  private:
    std::span<const std::uint8_t> b_;
    std::size_t at_ = 0;
};

// One list of every field, for both ways.
template <class Io, class S> bool visitState(Io &io, S &s)
{
    bool ok = true;
    // Once a field fails, ok short-circuits the remaining reads, though the walk over the fields
    // still runs to its end. What is none of the four types listed goes to text, and since the
    // reader's text takes a QString reference, a field of some other type does not compile until
    // it gets a branch here.
    ForEachField(s, [&io, &ok](const char *, auto &v, Traced) {
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
            ok = ok && io.b(v);
        else if constexpr (std::is_same_v<T, double>)
            ok = ok && io.f64(v);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            ok = ok && io.i32(v);
        else if constexpr (std::is_same_v<T, std::uint32_t>)
            ok = ok && io.u32(v);
        else
            ok = ok && io.text(v);
    });
    return ok;
}

// The writer's calls return nothing; these make them read like the reader's.
struct Writing {
    // A reference, so that fields written through here and counts written straight to Out land in
    // one buffer in call order.
    Out &o;
    bool u8(std::uint8_t v) { return o.u8(v), true; }
    bool b(bool v) { return o.b(v), true; }
    bool u32(std::uint32_t v) { return o.u32(v), true; }
    bool i32(std::int32_t v) { return o.i32(v), true; }
    bool f64(double v) { return o.f64(v), true; }
    bool text(const QString &v) { return o.text(v), true; }
};

template <class Io, class D> bool visitDisplay(Io &io, D &d)
{
    // && runs from left to right, so this chain is the wire order. Moving or adding a field
    // changes the layout, and both ends must then change together.
    return io.text(d.lbRed) && io.text(d.lbBlue) && io.text(d.lbRedN) && io.text(d.lbBlueN) &&
           io.text(d.bannerCaption) && io.u32(d.bannerColour) && io.i32(d.bannerSize) &&
           io.b(d.winnerShown) && io.b(d.timerOn) && io.u32(d.blueCaptionColour) &&
           io.b(d.bannerWhole);
}

template <class Io, class R> bool visitSprite(Io &io, R &r)
{
    // kind and Map are left out: kind needs a range check before its cast, and Map has a length of
    // its own.
    return io.f64(r.X) && io.f64(r.Y) && io.i32(r.Width) && io.i32(r.Height) && io.b(r.Visible) &&
           io.b(r.Moved) && io.i32(r.Z) && io.i32(r.image) && io.i32(r.AnimCount) &&
           io.b(r.AnimLooped) && io.f64(r.AnimPos) && io.f64(r.AnimSpeed) && io.i32(r.AnimStart) &&
           io.i32(r.VelocityX) && io.i32(r.VelocityY) && io.b(r.Tile) && io.i32(r.MapWidth) &&
           io.i32(r.MapHeight);
}

bool readIndices(In &in, std::vector<int> &v)
{
    std::uint32_t n;
    if (!in.count(n, kMostSprites))
        return false;
    v.resize(n);
    for (int &i : v)
        if (!in.i32(i))
            return false;
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodeMatch(const Snapshot &s)
{
    Out out;
    Writing w{out};
    visitState(w, s.state);
    visitDisplay(w, s.display);
    out.u32(std::uint32_t(s.sprites.size()));
    for (const SpriteRecord &r : s.sprites) {
        out.u8(std::uint8_t(r.kind));
        visitSprite(w, r);
        out.u32(std::uint32_t(r.Map.size()));
        for (int cell : r.Map)
            out.i32(cell);
    }
    for (const std::vector<int> *list : {&s.drawOrder, &s.deadList}) {
        out.u32(std::uint32_t(list->size()));
        for (int i : *list)
            out.i32(i);
    }
    for (const std::optional<ComputerPlayer> *computer : {&s.redComputer, &s.blueComputer}) {
        out.b(computer->has_value());
        if (*computer) {
            // Serialized into a buffer of its own first, because the size has to go out ahead of
            // the bytes.
            std::vector<std::uint8_t> bytes;
            (*computer)->Serialize(bytes);
            out.u32(std::uint32_t(bytes.size()));
            out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        }
    }
    // A member of a local is not moved by a plain return; without std::move the whole buffer would
    // be copied.
    return std::move(out.bytes);
}

std::optional<Snapshot> DecodeMatch(std::span<const std::uint8_t> bytes)
{
    In in(bytes);
    Snapshot s;
    std::uint32_t n;
    if (!visitState(in, s.state) || !visitDisplay(in, s.display) || !in.count(n, kMostSprites))
        return std::nullopt;
    s.sprites.resize(n);
    for (SpriteRecord &r : s.sprites) {
        std::uint8_t kind;
        std::uint32_t cells;
        // The raw byte is compared with Floor, the highest kind accepted, before it is cast to the
        // enum.
        if (!in.u8(kind) || kind > std::uint8_t(SpriteRecord::Kind::Floor) || !visitSprite(in, r) ||
            !in.count(cells, kMostMapCells))
            return std::nullopt;
        r.kind = SpriteRecord::Kind(kind);
        r.Map.resize(cells);
        for (int &cell : r.Map)
            if (!in.i32(cell))
                return std::nullopt;
    }
    if (!readIndices(in, s.drawOrder) || !readIndices(in, s.deadList))
        return std::nullopt;
    // Red's first, as written. An absent player is a single 0 byte and leaves its optional empty.
    for (std::optional<ComputerPlayer> *computer : {&s.redComputer, &s.blueComputer}) {
        bool present;
        if (!in.b(present))
            return std::nullopt;
        if (!present)
            continue;
        std::uint32_t size;
        std::vector<std::uint8_t> raw;
        if (!in.count(size, kMostComputerBytes) || !in.raw(raw, size))
            return std::nullopt;
        *computer = ComputerPlayer::Deserialize(raw);
        // An empty result here means the bytes were refused, not that the side has no computer, so
        // the whole snapshot is refused.
        if (!*computer)
            return std::nullopt;
    }
    // Bytes left over mean the input is not exactly one match, even if every field before them was
    // read well.
    if (!in.atEnd())
        return std::nullopt;
    return s;
}

} // namespace net
