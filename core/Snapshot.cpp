/*
 * Turns a match's sprites into plain records and back, and sums a snapshot for comparison. Saving
 * walks the root's children in order and replaces each pointer (picture, draw order, dead list)
 * with an index; restoring checks those indices, deletes the present sprites, builds new ones in
 * the same order and turns the indices back into pointers. The match state, the display and the
 * computer players are left to the caller. The checksum depends on the order in which fields are
 * written.
 */
#include "core/Snapshot.h"

#include "core/Arena.h"
#include "core/Disks.h"
#include "core/Fighters.h"
#include "platform/SpriteEngine.h"
#include "platform/TPictureCollection.h"

#include <bit>
#include <cstring>
#include <stdexcept>

void ChecksumWriter::Bytes(const void *data, std::size_t size)
{
    hash_.Bytes(data, size);
}

// Splits the value by shifts instead of copying its memory, so the byte order does not depend on
// the machine: 0x01020304 goes in as 04 03 02 01.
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

// Sums the bit pattern, not the value: 0.0 and -0.0 compare equal yet give different sums.
void ChecksumWriter::Double(double v)
{
    U64(std::bit_cast<std::uint64_t>(v));
}

// The length in UTF-16 units goes first, so neighbouring strings cannot run together: "ab", "c"
// and "a", "bc" differ.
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

void write(ChecksumWriter &w, const MatchState &s)
{
    // One overload for each field type in ForEachField's list; the Traced flag is ignored, so the
    // seed is summed although the trace leaves it out.
    struct Field {
        ChecksumWriter &w;
        void operator()(const char *, bool v, Traced) { w.Bool(v); }
        void operator()(const char *, double v, Traced) { w.Double(v); }
        void operator()(const char *, std::int32_t v, Traced) { w.I32(v); }
        void operator()(const char *, std::uint32_t v, Traced) { w.U32(v); }
        void operator()(const char *, const QString &v, Traced) { w.String(v); }
    };
    ForEachField(s, Field{w});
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

// Writes the same fields for each kind; those a kind lacks go in at their defaults, which keeps
// the layout fixed up to the map.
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
        // Both presence flags are written, so a computer on red alone and the same one on blue
        // alone give different sums.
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

// --- the sprites ------------------------------------------------------------

namespace
{

using Kind = SpriteRecord::Kind;

struct KindName {
    Kind kind;
    const char *className;
};
// A new sprite class needs a row here, a case in make and, if its kind is placed after Floor, a
// new upper bound in check.
constexpr KindName kKinds[] = {
    {Kind::Pole, "TSPole"},
    {Kind::GamerRed, "TGamerRed"},
    {Kind::GamerBlue, "TGamerBlue"},
    {Kind::BulletRed, "TBulletRed"},
    {Kind::BulletBlue, "TBulletBlue"},
    {Kind::Blood, "TBlood"},
    {Kind::Floor, "TBackgroundSprite"},
};

// Compares the exact class name, so a class derived from a listed one under its own name is
// refused, not saved as its base.
Kind kindOf(const TSprite &sprite)
{
    for (const KindName &k : kKinds)
        if (std::strcmp(sprite.ClassName(), k.className) == 0)
            return k.kind;
    throw std::logic_error(std::string("a match cannot save a sprite of class ") +
                           sprite.ClassName());
}

TSprite *make(Kind kind, TSprite &root)
{
    switch (kind) {
    case Kind::Pole:
        return new TSPole(&root);
    case Kind::GamerRed:
        return new TGamerRed(&root);
    case Kind::GamerBlue:
        return new TGamerBlue(&root);
    case Kind::BulletRed:
        return new TBulletRed(&root);
    case Kind::BulletBlue:
        return new TBulletBlue(&root);
    case Kind::Blood:
        return new TBlood(&root);
    case Kind::Floor:
        return new TBackgroundSprite(&root);
    }
    throw std::logic_error("unknown sprite kind in a snapshot");
}

// Finds the picture by address, not by content; no picture gives -1, and one from elsewhere
// throws.
int indexOf(const TPictureCollection &images, const TPictureCollectionItem *item)
{
    if (!item)
        return -1;
    for (int i = 0; i < images.Count(); ++i)
        if (&images[i] == item)
            return i;
    throw std::logic_error("a sprite's image is not in the match's catalogue");
}

int indexIn(const std::vector<TSprite *> &sprites, const TSprite *sprite)
{
    for (size_t i = 0; i < sprites.size(); ++i)
        if (sprites[i] == sprite)
            return int(i);
    throw std::logic_error("a listed sprite is not one of the root's");
}

// Fills the common fields, then those of each class the sprite turns out to be; the rest keep
// their defaults. A record has no place for children, hence the refusal.
SpriteRecord record(const TSprite &sprite, const TPictureCollection &images)
{
    if (!sprite.Children().empty())
        throw std::logic_error("a match cannot save a sprite with children");
    SpriteRecord r;
    r.kind = kindOf(sprite);
    r.X = sprite.X;
    r.Y = sprite.Y;
    r.Width = sprite.Width;
    r.Height = sprite.Height;
    r.Visible = sprite.Visible;
    r.Moved = sprite.Moved;
    r.Z = sprite.Z();
    if (const auto *image = dynamic_cast<const TImageSprite *>(&sprite)) {
        r.image = indexOf(images, image->Image);
        r.AnimCount = image->AnimCount;
        r.AnimLooped = image->AnimLooped;
        r.AnimPos = image->AnimPos;
        r.AnimSpeed = image->AnimSpeed;
        r.AnimStart = image->AnimStart;
    }
    if (const auto *disk = dynamic_cast<const TBullet *>(&sprite)) {
        r.VelocityX = disk->VelocityX;
        r.VelocityY = disk->VelocityY;
    }
    if (const auto *floor = dynamic_cast<const TBackgroundSprite *>(&sprite)) {
        r.image = indexOf(images, floor->Image);
        r.Tile = floor->Tile;
        r.MapWidth = floor->MapWidth();
        r.MapHeight = floor->MapHeight();
        // Stored row by row: in a map 3 wide, chip (2, 1) becomes entry 1 * 3 + 2 = 5, where apply
        // looks for it.
        for (int y = 0; y < r.MapHeight; ++y)
            for (int x = 0; x < r.MapWidth; ++x)
                r.Map.push_back(floor->Chip(x, y));
    }
    return r;
}

// The mirror of record: a field added to one belongs in the other. Relies on check having run,
// since the picture and map indices are used here untested.
void apply(const SpriteRecord &r, TSprite &sprite, TPictureCollection &images)
{
    sprite.X = r.X;
    sprite.Y = r.Y;
    sprite.Width = r.Width;
    sprite.Height = r.Height;
    sprite.Visible = r.Visible;
    sprite.Moved = r.Moved;
    sprite.SetZ(r.Z); // the draw order itself is put back afterwards
    TPictureCollectionItem *image = r.image >= 0 ? &images[r.image] : nullptr;
    if (auto *s = dynamic_cast<TImageSprite *>(&sprite)) {
        s->Image = image;
        s->AnimCount = r.AnimCount;
        s->AnimLooped = r.AnimLooped;
        s->AnimPos = r.AnimPos;
        s->AnimSpeed = r.AnimSpeed;
        s->AnimStart = r.AnimStart;
    }
    if (auto *disk = dynamic_cast<TBullet *>(&sprite)) {
        disk->VelocityX = r.VelocityX;
        disk->VelocityY = r.VelocityY;
    }
    if (auto *floor = dynamic_cast<TBackgroundSprite *>(&sprite)) {
        floor->Image = image;
        floor->Tile = r.Tile;
        floor->SetMapSize(r.MapWidth, r.MapHeight);
        for (int y = 0; y < r.MapHeight; ++y)
            for (int x = 0; x < r.MapWidth; ++x)
                floor->SetChip(x, y, r.Map[size_t(y) * r.MapWidth + x]);
    }
}

// A snapshot that this core could not have saved is refused whole.
void check(const Snapshot &s, const TPictureCollection &images)
{
    const int count = int(s.sprites.size());
    // A picture index runs from -1 to Count() - 1. Negative map sides are refused before they are
    // multiplied as unsigned; a 3 by 2 map must hold six chips.
    for (const SpriteRecord &r : s.sprites) {
        if (r.image < -1 || r.image >= images.Count() ||
            std::uint8_t(r.kind) > std::uint8_t(Kind::Floor) || r.MapWidth < 0 || r.MapHeight < 0 ||
            r.Map.size() != size_t(r.MapWidth) * size_t(r.MapHeight))
            throw std::invalid_argument("snapshot holds a malformed sprite");
    }
    // With no index out of range or repeated, and as many as there are sprites, the order is a
    // permutation: for three sprites 2, 0, 1 passes, while 0, 0, 1 and 0, 1 do not.
    std::vector<bool> seen(size_t(count), false);
    for (int i : s.drawOrder) {
        if (i < 0 || i >= count || seen[size_t(i)])
            throw std::invalid_argument("snapshot's draw order is malformed");
        seen[size_t(i)] = true;
    }
    if (int(s.drawOrder.size()) != count)
        throw std::invalid_argument("snapshot's draw order is malformed");
    for (int i : s.deadList)
        if (i < 0 || i >= count)
            throw std::invalid_argument("snapshot's dead list is malformed");
}

} // namespace

// Appends to the three lists, so the snapshot's must be empty beforehand. Records follow the
// children's order, and that position is the index both other lists use.
void SaveSprites(const TSpriteEngine &engine, const TPictureCollection &images, Snapshot &into)
{
    const TSprite &root = engine.Root();
    const std::vector<TSprite *> &sprites = root.Children();
    into.sprites.reserve(sprites.size());
    for (const TSprite *sprite : sprites)
        into.sprites.push_back(record(*sprite, images));
    into.drawOrder.reserve(sprites.size());
    for (const TSprite *sprite : root.DrawList())
        into.drawOrder.push_back(indexIn(sprites, sprite));
    for (const TSprite *sprite : engine.DeadList())
        into.deadList.push_back(indexIn(sprites, sprite));
}

void RestoreSprites(const Snapshot &from, TSpriteEngine &engine, TPictureCollection &images)
{
    check(from, images);
    TSprite &root = engine.Root();
    // Each delete is expected to take the sprite off the root's list, which is why the list is
    // read afresh on each pass; otherwise the loop would not end.
    while (!root.Children().empty())
        delete root.Children().back();
    std::vector<TSprite *> made;
    made.reserve(from.sprites.size());
    for (const SpriteRecord &r : from.sprites) {
        TSprite *sprite = make(r.kind, root);
        apply(r, *sprite, images);
        made.push_back(sprite);
    }
    std::vector<TSprite *> drawOrder, deadList;
    drawOrder.reserve(made.size());
    for (int i : from.drawOrder)
        drawOrder.push_back(made[size_t(i)]);
    for (int i : from.deadList)
        deadList.push_back(made[size_t(i)]);
    // Comes last: it needs pointers to finished sprites, and apply has by then set each Z.
    engine.RestoreOrders(drawOrder, deadList);
}
