#include "core/Snapshot.h"

#include <bit>
#include <cstring>

void ChecksumWriter::Bytes(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i) {
        sum_ ^= bytes[i];
        sum_ *= 1099511628211ull;
    }
}

void ChecksumWriter::U32(std::uint32_t v)
{
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                std::uint8_t(v >> 24)};
    Bytes(b, sizeof b);
}

void ChecksumWriter::U64(std::uint64_t v)
{
    U32(std::uint32_t(v));
    U32(std::uint32_t(v >> 32));
}

void ChecksumWriter::Double(double v)
{
    U64(std::bit_cast<std::uint64_t>(v));
}

void ChecksumWriter::String(const QString &s)
{
    U32(std::uint32_t(s.size()));
    for (QChar c : s) {
        const std::uint16_t unit = c.unicode();
        const unsigned char b[2] = {std::uint8_t(unit), std::uint8_t(unit >> 8)};
        Bytes(b, sizeof b);
    }
}

namespace
{

void write(ChecksumWriter &w, const MatchStateValues &s)
{
    for (bool flag : {s.RedShot, s.RedGuard, s.BlueShot, s.BlueGuard, s.RedDead, s.BlueDead,
                      s.BloodClear, s.SoundOff, s.RedPlays, s.BluePlays})
        w.Bool(flag);
    for (double v : {s.RedX, s.RedY, s.BlueX, s.BlueY})
        w.Double(v);
    w.I32(s.RedFrags);
    w.I32(s.BlueFrags);
    w.I32(s.FragLimit);
    w.String(s.RedName);
    w.String(s.BlueName);
    w.U32(s.RandSeed);
}

void write(ChecksumWriter &w, const MatchDisplay &d)
{
    for (const QString *caption : {&d.lbRed, &d.lbBlue, &d.lbRedN, &d.lbBlueN, &d.bannerCaption})
        w.String(*caption);
    w.U32(d.bannerColour);
    w.I32(d.bannerSize);
    w.Bool(d.winnerShown);
    w.Bool(d.timerOn);
}

void write(ChecksumWriter &w, const SpriteRecord &r)
{
    w.U8(std::uint8_t(r.kind));
    w.Double(r.X);
    w.Double(r.Y);
    w.I32(r.Width);
    w.I32(r.Height);
    w.Bool(r.Visible);
    w.Bool(r.Moved);
    w.I32(r.Z);
    w.I32(r.image);
    w.I32(r.AnimCount);
    w.Bool(r.AnimLooped);
    w.Double(r.AnimPos);
    w.Double(r.AnimSpeed);
    w.I32(r.AnimStart);
    w.I32(r.VelocityX);
    w.I32(r.VelocityY);
    w.Bool(r.Tile);
    w.I32(r.MapWidth);
    w.I32(r.MapHeight);
    w.U32(std::uint32_t(r.Map.size()));
    for (int chip : r.Map)
        w.I32(chip);
}

void write(ChecksumWriter &w, const std::vector<int> &indices)
{
    w.U32(std::uint32_t(indices.size()));
    for (int i : indices)
        w.I32(i);
}

} // namespace

std::uint64_t Snapshot::Checksum() const
{
    ChecksumWriter w;
    write(w, state);
    write(w, display);
    w.U32(std::uint32_t(sprites.size()));
    for (const SpriteRecord &sprite : sprites)
        write(w, sprite);
    write(w, drawOrder);
    write(w, deadList);
    // Only matches with a computer side carry it, so other sums stay as they were.
    if (redComputer || blueComputer) {
        std::vector<std::uint8_t> bytes;
        for (const std::optional<ComputerPlayer> *computer : {&redComputer, &blueComputer}) {
            w.Bool(computer->has_value());
            if (*computer) {
                bytes.clear();
                (*computer)->Serialize(bytes);
                w.Bytes(bytes.data(), bytes.size());
            }
        }
    }
    return w.Sum();
}
