#include "core/MatchCore.h"

#include "core/Arena.h"
#include "core/Disks.h"
#include "core/Fighters.h"
#include "core/MatchState.h"
#include "core/RandomPlace.h"
#include "platform/TPictureCollection.h"

#include <QRect>
#include <cstring>
#include <stdexcept>

MatchCore::MatchCore(TPictureCollection &images, MatchServices &services, int surfaceWidth,
                     int surfaceHeight)
    : images_(images), services_(services), engine_(*this), surfaceWidth_(surfaceWidth),
      surfaceHeight_(surfaceHeight)
{
    engine_.SetSurfaceRect(QRect(0, 0, surfaceWidth, surfaceHeight));
}

MatchCore &MatchOf(const TSprite &sprite)
{
    return static_cast<MatchEngine *>(sprite.Engine())->Match;
}

TPictureCollectionItem &MatchCore::GiveImage(TImageSprite &sprite, const QString &image)
{
    TPictureCollectionItem &item = images_.Find(image);
    sprite.Image = &item;
    sprite.Width = item.Width();
    sprite.Height = item.Height();
    return item;
}

void MatchCore::SetFragCaption(bool red, std::int32_t frags)
{
    (red ? display_.lbRed : display_.lbBlue) = QStringLiteral("Фраги : ") + QString::number(frags);
    services_.DisplayChanged();
}

void MatchCore::setTimer(bool enabled)
{
    if (display_.timerOn == enabled)
        return;
    display_.timerOn = enabled;
    services_.SetTimerEnabled(enabled);
}

// --- saving and restoring ---------------------------------------------------

namespace
{

using Kind = SpriteRecord::Kind;

struct KindName {
    Kind kind;
    const char *className;
};
constexpr KindName kKinds[] = {
    {Kind::Pole, "TSPole"},
    {Kind::GamerRed, "TGamerRed"},
    {Kind::GamerBlue, "TGamerBlue"},
    {Kind::BulletRed, "TBulletRed"},
    {Kind::BulletBlue, "TBulletBlue"},
    {Kind::Blood, "TBlood"},
    {Kind::Floor, "TBackgroundSprite"},
};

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
        for (int y = 0; y < r.MapHeight; ++y)
            for (int x = 0; x < r.MapWidth; ++x)
                r.Map.push_back(floor->Chip(x, y));
    }
    return r;
}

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

MatchStateValues currentState()
{
    MatchStateValues s;
    s.RedShot = RedShot;
    s.RedGuard = RedGuard;
    s.BlueShot = BlueShot;
    s.BlueGuard = BlueGuard;
    s.RedDead = RedDead;
    s.BlueDead = BlueDead;
    s.BloodClear = BloodClear;
    s.SoundOff = SoundOff;
    s.RedPlays = RedPlays;
    s.BluePlays = BluePlays;
    s.RedX = RedX;
    s.RedY = RedY;
    s.BlueX = BlueX;
    s.BlueY = BlueY;
    s.RedFrags = RedFrags;
    s.BlueFrags = BlueFrags;
    s.FragLimit = FragLimit;
    s.RedName = RedName;
    s.BlueName = BlueName;
    s.RandSeed = RandSeed;
    return s;
}

void setState(const MatchStateValues &s)
{
    RedShot = s.RedShot;
    RedGuard = s.RedGuard;
    BlueShot = s.BlueShot;
    BlueGuard = s.BlueGuard;
    RedDead = s.RedDead;
    BlueDead = s.BlueDead;
    BloodClear = s.BloodClear;
    SoundOff = s.SoundOff;
    RedPlays = s.RedPlays;
    BluePlays = s.BluePlays;
    RedX = s.RedX;
    RedY = s.RedY;
    BlueX = s.BlueX;
    BlueY = s.BlueY;
    RedFrags = s.RedFrags;
    BlueFrags = s.BlueFrags;
    FragLimit = s.FragLimit;
    RedName = s.RedName;
    BlueName = s.BlueName;
    RandSeed = s.RandSeed;
}

// A snapshot that this core could not have saved is refused whole.
void check(const Snapshot &s, const TPictureCollection &images)
{
    const int count = int(s.sprites.size());
    for (const SpriteRecord &r : s.sprites) {
        if (r.image < -1 || r.image >= images.Count() ||
            std::uint8_t(r.kind) > std::uint8_t(Kind::Floor) || r.MapWidth < 0 || r.MapHeight < 0 ||
            r.Map.size() != size_t(r.MapWidth) * size_t(r.MapHeight))
            throw std::invalid_argument("snapshot holds a malformed sprite");
    }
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

Snapshot MatchCore::Save() const
{
    Snapshot s;
    s.state = currentState();
    s.display = display_;
    const TSprite &root = engine_.Root();
    const std::vector<TSprite *> &sprites = root.Children();
    s.sprites.reserve(sprites.size());
    for (const TSprite *sprite : sprites)
        s.sprites.push_back(record(*sprite, images_));
    s.drawOrder.reserve(sprites.size());
    for (const TSprite *sprite : root.DrawList())
        s.drawOrder.push_back(indexIn(sprites, sprite));
    for (const TSprite *sprite : engine_.DeadList())
        s.deadList.push_back(indexIn(sprites, sprite));
    s.redComputer = redComputer_;
    s.blueComputer = blueComputer_;
    return s;
}

void MatchCore::Restore(const Snapshot &snapshot)
{
    check(snapshot, images_);
    TSprite &root = engine_.Root();
    while (!root.Children().empty())
        delete root.Children().back();
    std::vector<TSprite *> made;
    made.reserve(snapshot.sprites.size());
    for (const SpriteRecord &r : snapshot.sprites) {
        TSprite *sprite = make(r.kind, root);
        apply(r, *sprite, images_);
        made.push_back(sprite);
    }
    std::vector<TSprite *> drawOrder, deadList;
    drawOrder.reserve(made.size());
    for (int i : snapshot.drawOrder)
        drawOrder.push_back(made[size_t(i)]);
    for (int i : snapshot.deadList)
        deadList.push_back(made[size_t(i)]);
    engine_.RestoreOrders(drawOrder, deadList);
    setState(snapshot.state);
    redComputer_ = snapshot.redComputer;
    blueComputer_ = snapshot.blueComputer;
    const bool timerChanged = display_.timerOn != snapshot.display.timerOn;
    display_ = snapshot.display;
    if (timerChanged)
        services_.SetTimerEnabled(display_.timerOn);
    services_.DisplayChanged();
}
