/*
 * Plays the two fighters' part of each frame: side steps, disk throws, the return after death and
 * the pose. Both DoMove methods let TImageSprite act first, then call the shared fighterStep with
 * a table of their side's keys, disk and globals. Whether a fighter has shot, is on guard or is
 * dead is kept in those globals, not in the sprite.
 */
#include "pieces/Fighters.h"

#include "match/MatchState.h"
#include "pieces/Disks.h"
#include "pieces/RandomPlace.h"
#include "shell/TfmMain.h"

#include <functional>

namespace {

constexpr double kPoseSpeed = 0.01;
constexpr double kDiskSpeed = 0.01;

// An input state that throws, and the velocity its disk is given.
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
    // References to the match's globals: a const FighterSide can still write through them.
    bool &shot, &guard, &dead;
    double &recordX, &recordY;
    std::int32_t &creditedFrags;             // the other side's count
    std::function<TLabel *()> creditedLabel; // and its label
};

const FighterSide &redSide()
{
    // Built once, at the first call. The label comes from a lambda, so fmMain is read at each
    // respawn and not when the table is built.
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
        [] { return fmMain->lbBlue; },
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
        [] { return fmMain->lbRed; },
    };
    return side;
}

void throwDisk(TImageSprite &fighter, const FighterSide &side, const ThrowKey &key)
{
    TBullet *disk = side.makeDisk(&fighter.Engine()->Root());
    TPictureCollectionItem &image = fmMain->dxImages.Items.Find(QString::fromLatin1(side.diskImage));
    disk->Image = &image;
    disk->X = fighter.X + fighter.Width - 64;
    // For a fighter 128 high, blue's offset of -128 starts the disk at the fighter's own Y, while
    // red's 0 starts it at the lower edge, Y + 128.
    disk->Y = fighter.Y + fighter.Height + side.diskOffsetY;
    disk->Width = image.Width();
    disk->Height = image.Height();
    disk->VelocityX = key.velocityX;
    disk->VelocityY = key.velocityY;
    disk->AnimCount = image.PatternCount();
    disk->AnimLooped = true;
    disk->AnimSpeed = kDiskSpeed;
    if (!SoundOff)
        fmMain->PlayWave(QStringLiteral("ATTACK"), false);
    // Blocks further throws until it is cleared; fighterStep clears it only for a dead fighter.
    side.shot = true;
}

// The frag is counted here, when the dead fighter comes back, and for the other side: red's
// respawn raises BlueFrags. Only X is drawn anew; Y stays.
void respawn(TImageSprite &fighter, const FighterSide &side)
{
    side.creditedFrags += 1;
    side.creditedLabel()->SetCaption(QStringLiteral("Фраги : ") +
                                     QString::number(side.creditedFrags));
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
    // Recorded before the keys are read, so the globals hold the position from before this frame's
    // side step.
    side.recordX = fighter.X;
    side.recordY = fighter.Y;

    const TDXInputStates &states = fmMain->dxInput.States;
    if (states.test(side.moveLeft) && !side.dead) {
        // The limit is applied before the step, so a fighter that keeps pushing at the edge rests
        // at kLeftLimit - kSideStep; the right side mirrors this.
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
        // A throw key drops the guard even when no disk can leave.
        side.guard = false;
        // With two keys held, the first in the table throws and sets shot, so the second throws
        // nothing. The throw comes before the respawn, so a dead fighter's disk leaves from its
        // old X.
        if (!side.shot)
            throwDisk(fighter, side, key);
        if (side.dead)
            respawn(fighter, side);
    }

    setPose(fighter, side.guard ? 1 : 2);
    // Tested after the throw keys, so a fighter that has just respawned skips this. For one still
    // dead, the 3 frames replace the count set above.
    if (side.dead) {
        side.guard = false;
        side.shot = false;
        setPose(fighter, 3);
    }
}

} // namespace

TGamerRed::TGamerRed(TSprite *parent) : TImageSprite(parent)
{
    // fmMain must exist before a fighter is made. The picture gives the size, which throwDisk
    // later uses to place the disk.
    TPictureCollectionItem &image = fmMain->dxImages.Items.Find(QStringLiteral("RedTip"));
    Image = &image;
    X = 256;
    Y = 64;
    Width = image.Width();
    Height = image.Height();
}

TGamerRed::~TGamerRed() = default;

void TGamerRed::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    fighterStep(*this, redSide());
}

void TGamerBlue::DoMove(int lagCount)
{
    // The base call comes first, so the pose that fighterStep sets takes effect in the next
    // frame's animation.
    TImageSprite::DoMove(lagCount);
    fighterStep(*this, blueSide());
}
