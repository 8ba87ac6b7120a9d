#include "core/Fighters.h"

#include "core/Disks.h"
#include "core/MatchCore.h"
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
    bool MatchState::*shot;
    bool MatchState::*guard;
    bool MatchState::*dead;
    double MatchState::*recordX;
    double MatchState::*recordY;
    std::int32_t MatchState::*creditedFrags; // the other side's count
    bool creditedIsRed;                      // and whose caption shows it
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
        &MatchState::RedShot,
        &MatchState::RedGuard,
        &MatchState::RedDead,
        &MatchState::RedX,
        &MatchState::RedY,
        &MatchState::BlueFrags,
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
        &MatchState::BlueShot,
        &MatchState::BlueGuard,
        &MatchState::BlueDead,
        &MatchState::BlueX,
        &MatchState::BlueY,
        &MatchState::RedFrags,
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
    MatchState &state = match.EditState();
    if (!state.SoundOff)
        match.PlayWave(QStringLiteral("ATTACK"), false);
    state.*side.shot = true;
}

void respawn(TImageSprite &fighter, const FighterSide &side)
{
    MatchState &state = StateOf(fighter);
    std::int32_t &frags = state.*side.creditedFrags;
    // The count wraps as a 32-bit number, as the game's counts always have.
    frags = std::int32_t(std::uint32_t(frags) + 1u);
    MatchOf(fighter).SetFragCaption(side.creditedIsRed, frags);
    fighter.X = Random(state.RandSeed, kRespawnPlaces);
    state.*side.dead = false;
    state.BloodClear = true;
    state.*side.guard = true;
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
    MatchState &state = StateOf(fighter);
    bool &guard = state.*side.guard, &dead = state.*side.dead;
    state.*side.recordX = fighter.X;
    state.*side.recordY = fighter.Y;

    const TDXInputStates &states = MatchOf(fighter).States();
    if (states.test(side.moveLeft) && !dead) {
        if (fighter.X <= kLeftLimit)
            fighter.X = kLeftLimit;
        fighter.X = fighter.X - kSideStep;
    }
    if (states.test(side.moveRight) && !dead) {
        if (fighter.X >= kRightLimit)
            fighter.X = kRightLimit;
        fighter.X = fighter.X + kSideStep;
    }

    for (const ThrowKey &key : side.throws) {
        if (!states.test(key.state))
            continue;
        guard = false;
        if (!(state.*side.shot))
            throwDisk(fighter, side, key);
        if (dead)
            respawn(fighter, side);
    }

    setPose(fighter, guard ? 1 : 2);
    if (dead) {
        guard = false;
        state.*side.shot = false;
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
