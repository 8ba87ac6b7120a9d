#include "core/Fighters.h"

#include "core/Disks.h"
#include "core/MatchCore.h"
#include "core/MatchState.h"
#include "core/RandomPlace.h"
#include "platform/TPictureCollection.h"

#include <functional>

namespace
{

constexpr double kPoseSpeed = 0.01;
constexpr double kDiskSpeed = 0.01;

struct ThrowKey {
    int state;
    std::int32_t velocityX, velocityY;
};

// Everything in which red and blue differ.
struct FighterSide {
    int moveLeft, moveRight;
    ThrowKey throws[3]; // in the order they are tested
    const char *diskImage;
    std::function<TBullet *(TSprite *)> makeDisk;
    double diskOffsetY; // the disk starts at (X + width - 64, Y + height + offset)
    bool &shot, &guard, &dead;
    double &recordX, &recordY;
    std::int32_t &creditedFrags; // the other side's count
    bool creditedIsRed;          // and whose caption shows it
};

const FighterSide &redSide()
{
    static const FighterSide side{
        isLeft,
        isRight,
        {{isButton1, 0, 5}, {isButton1 + 1, -5, 5}, {isButton1 + 2, 5, 5}},
        "RedDisk",
        [](TSprite *parent) -> TBullet * { return new TBulletRed(parent); },
        0,
        RedShot,
        RedGuard,
        RedDead,
        RedX,
        RedY,
        BlueFrags,
        false,
    };
    return side;
}

const FighterSide &blueSide()
{
    static const FighterSide side{
        isButton1 + 3,
        isButton1 + 4,
        {{isButton1 + 5, 0, -5}, {isButton1 + 6, 5, -5}, {isButton1 + 7, -5, -5}},
        "BlueDisk",
        [](TSprite *parent) -> TBullet * { return new TBulletBlue(parent); },
        -128,
        BlueShot,
        BlueGuard,
        BlueDead,
        BlueX,
        BlueY,
        RedFrags,
        true,
    };
    return side;
}

void throwDisk(TImageSprite &fighter, const FighterSide &side, const ThrowKey &key)
{
    MatchCore &match = MatchOf(fighter);
    TBullet *disk = side.makeDisk(&match.Engine().Root());
    TPictureCollectionItem &image = match.GiveImage(*disk, QString::fromLatin1(side.diskImage));
    disk->X = fighter.X + fighter.Width - 64;
    disk->Y = fighter.Y + fighter.Height + side.diskOffsetY;
    disk->VelocityX = key.velocityX;
    disk->VelocityY = key.velocityY;
    disk->AnimCount = image.PatternCount();
    disk->AnimLooped = true;
    disk->AnimSpeed = kDiskSpeed;
    if (!SoundOff)
        match.PlayWave(QStringLiteral("ATTACK"), false);
    side.shot = true;
}

void respawn(TImageSprite &fighter, const FighterSide &side)
{
    // The count wraps as a 32-bit number, as the game's counts always have.
    side.creditedFrags = std::int32_t(std::uint32_t(side.creditedFrags) + 1u);
    MatchOf(fighter).SetFragCaption(side.creditedIsRed, side.creditedFrags);
    fighter.X = Random(kRespawnPlaces);
    side.dead = false;
    BloodClear = true;
    side.guard = true;
}

void setPose(TImageSprite &fighter, int frameCount)
{
    fighter.AnimCount = frameCount;
    fighter.AnimLooped = false;
    fighter.AnimSpeed = kPoseSpeed;
}

// One frame of a fighter, after its frame animation.
void fighterStep(TImageSprite &fighter, const FighterSide &side)
{
    side.recordX = fighter.X;
    side.recordY = fighter.Y;

    const TDXInputStates &states = MatchOf(fighter).States();
    if (states.test(side.moveLeft) && !side.dead) {
        if (fighter.X <= kLeftLimit)
            fighter.X = kLeftLimit;
        fighter.X = fighter.X - kSideStep;
    }
    if (states.test(side.moveRight) && !side.dead) {
        if (fighter.X >= kRightLimit)
            fighter.X = kRightLimit;
        fighter.X = fighter.X + kSideStep;
    }

    for (const ThrowKey &key : side.throws) {
        if (!states.test(key.state))
            continue;
        side.guard = false;
        if (!side.shot)
            throwDisk(fighter, side, key);
        if (side.dead)
            respawn(fighter, side);
    }

    setPose(fighter, side.guard ? 1 : 2);
    if (side.dead) {
        side.guard = false;
        side.shot = false;
        setPose(fighter, 3);
    }
}

} // namespace

TGamerRed::TGamerRed(TSprite *parent) : TImageSprite(parent)
{
    MatchOf(*this).GiveImage(*this, QStringLiteral("RedTip"));
    X = 256;
    Y = 64;
}

TGamerRed::~TGamerRed() = default;

void TGamerRed::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    fighterStep(*this, redSide());
}

void TGamerBlue::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    fighterStep(*this, blueSide());
}
