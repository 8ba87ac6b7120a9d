/*
 * Moves the two fighters, throws their disks and brings them back after death. Either DoMove runs
 * the sprite's own animation first and then the shared fighterStep, which learns from a
 * FighterSide what keys, state fields and disk to use. Guard, dead, shot and frags live in the
 * match state, not in the sprites, so snapshots carry them.
 */
#include "core/Fighters.h"

#include "core/Disks.h"
#include "core/MatchCore.h"
#include "core/RandomPlace.h"
#include "platform/TPictureCollection.h"

namespace
{

constexpr double kPoseSpeed = 0.01;
constexpr double kDiskSpeed = 0.01;

// A fighter's own disk, besides the sides table.
struct FighterSide {
    const ArenaSide &side;
    const char *diskImage;
    TBullet *(*makeDisk)(TSprite *parent);
    double diskOffsetY; // the disk starts at (X + width - 64, Y + height + offset)
};

const FighterSide kRedFighter{
    kRedSide, "RedDisk", [](TSprite *parent) -> TBullet * { return new TBulletRed(parent); }, 0};
const FighterSide kBlueFighter{kBlueSide, "BlueDisk",
                               [](TSprite *parent) -> TBullet * { return new TBulletBlue(parent); },
                               -128};

// Adds a disk under the engine's root, which holds it from then on, and sets the shot flag. A red
// fighter at Y 64 throws from 64 + Height, a blue one at Y 512 from 384 + Height.
void throwDisk(TImageSprite &fighter, const FighterSide &own, const ThrowKey &key)
{
    MatchCore &match = MatchOf(fighter);
    TBullet *disk = own.makeDisk(&match.Engine().Root());
    TPictureCollectionItem &image = match.GiveImage(*disk, QString::fromLatin1(own.diskImage));
    disk->X = fighter.X + fighter.Width - 64;
    disk->Y = fighter.Y + fighter.Height + own.diskOffsetY;
    disk->VelocityX = key.velocityX;
    disk->VelocityY = key.velocityY;
    disk->AnimCount = image.PatternCount();
    disk->AnimLooped = true;
    disk->AnimSpeed = kDiskSpeed;
    MatchState &state = match.EditState();
    if (!state.SoundOff)
        match.PlayWave(QStringLiteral("ATTACK"), false);
    state.*own.side.shot = true;
}

// A fighter that was down comes back: the frag is the other side's.
void respawn(TImageSprite &fighter, const ArenaSide &side)
{
    MatchState &state = StateOf(fighter);
    const ArenaSide &enemy = EnemyOf(side);
    std::int32_t &frags = state.*enemy.frags;
    // The count wraps as a 32-bit number, as the game's counts always have.
    frags = std::int32_t(std::uint32_t(frags) + 1u);
    MatchOf(fighter).SetFragCaption(enemy.red, frags);
    // The seed is part of the match state, so a restored snapshot draws the same place again.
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
void fighterStep(TImageSprite &fighter, const FighterSide &own)
{
    const ArenaSide &side = own.side;
    MatchState &state = StateOf(fighter);
    // References, so a respawn inside the throws loop shows at once: a second throw key held in
    // the same frame finds dead false and scores no second frag.
    bool &guard = state.*side.guard, &dead = state.*side.dead;
    state.*side.x = fighter.X;
    state.*side.y = fighter.Y;

    const TDXInputStates &states = MatchOf(fighter).States();
    if (states.test(side.moveLeft) && !dead) {
        // The clamp comes before the step, so a key held at the edge keeps the fighter at
        // kLeftLimit - kSideStep.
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
        // A dead fighter's disk leaves from the old place, as respawn changes X only afterwards.
        if (!(state.*side.shot))
            throwDisk(fighter, own, key);
        if (dead)
            respawn(fighter, side);
    }

    setPose(fighter, guard ? 1 : 2);
    if (dead) {
        guard = false;
        // Cleared while dead, so the key that revives the fighter can throw as well.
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
    fighterStep(*this, kRedFighter);
}

void TGamerBlue::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    fighterStep(*this, kBlueFighter);
}
