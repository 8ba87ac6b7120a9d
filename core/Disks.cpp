/*
 * Moves the disks one step per frame and settles what they hit. Both colours run the same step,
 * told apart only by the ArenaSide passed in, whose member pointers pick the owner's and the
 * enemy's fields in the shared MatchState. A step goes in a fixed order: move, edges, catch by the
 * owner, then block or kill at the enemy. A kill also leaves a blood mark, which stays until
 * BloodClear is set in that same state.
 */
#include "core/Disks.h"

#include "core/MatchCore.h"
#include "core/Sides.h"
#include "platform/TPictureCollection.h"

#include <cstdint>
#include <limits>

namespace
{

constexpr double kBoxSize = 64;
constexpr double kCentre = 32; // the drawn disk's centre within its frame

// The disk's centre within a fighter's 64 x 64 box, edges included.
bool centreInBox(const TBullet &disk, double boxX, double boxY)
{
    // With disk.X = 100 the centre is at 132, which counts as inside for any boxX from 68 to 132.
    const double cx = disk.X + kCentre, cy = disk.Y + kCentre;
    return cx >= boxX && cx <= boxX + kBoxSize && cy >= boxY && cy <= boxY + kBoxSize;
}

std::int32_t heldAtRange(std::int64_t v)
{
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    return std::int32_t(v < lo ? lo : (v > hi ? hi : v));
}

// The mark hangs under the engine's root, not under the disk, and takes the position of the
// enemy's box, not the disk's.
void makeBloodMark(TBullet &disk, double x, double y)
{
    MatchCore &match = MatchOf(disk);
    auto *blood = new TBlood(&match.Engine().Root());
    match.GiveImage(*blood, QStringLiteral("BLOOD"));
    blood->X = x;
    blood->Y = y;
}

// One frame of a disk, after its frame animation.
void diskStep(TBullet &disk, const ArenaSide &owner)
{
    // Velocity is in pixels per step and is not scaled by the elapsed time.
    disk.X = disk.X + disk.VelocityX;
    disk.Y = disk.Y + disk.VelocityY;

    // The edges; the position is not corrected, the disk comes back next step.
    MatchCore &match = MatchOf(disk);
    const int surfaceWidth = match.SurfaceWidth();
    const int surfaceHeight = match.SurfaceHeight();
    const int diskWidth = disk.Image ? disk.Image->Width() : 0;
    const int diskHeight = disk.Image ? disk.Image->Height() : 0;
    // Touching the edge already counts. From Y = 5 at -8 the disk reaches -3 and turns to +8, so
    // the next step brings it back to 5.
    if (!(disk.Y > 0)) {
        match.PlayWave(QStringLiteral("ISKRA"), false);
        disk.VelocityY = NegatedVelocity(disk.VelocityY);
    }
    if (!(disk.X > 0)) {
        match.PlayWave(QStringLiteral("ISKRA"), false);
        disk.VelocityX = NegatedVelocity(disk.VelocityX);
    }
    if (!(disk.Y < surfaceHeight - diskHeight)) {
        match.PlayWave(QStringLiteral("ISKRA"), false);
        disk.VelocityY = NegatedVelocity(disk.VelocityY);
    }
    if (!(disk.X < surfaceWidth - diskWidth)) {
        match.PlayWave(QStringLiteral("ISKRA"), false);
        disk.VelocityX = NegatedVelocity(disk.VelocityX);
    }

    MatchState &state = match.EditState();
    // The catch raises guard, and the test after it ends the disk. That test also ends a disk far
    // from its owner whenever the owner's guard is up for another reason.
    if (centreInBox(disk, state.*owner.x, state.*owner.y)) { // caught
        state.*owner.guard = true;
        state.*owner.shot = false;
    }
    if (state.*owner.guard)
        disk.Dead(); // the rest of the step still runs

    const ArenaSide &enemy = EnemyOf(owner);
    const double enemyX = state.*enemy.x, enemyY = state.*enemy.y;
    bool &enemyDead = state.*enemy.dead;
    const bool enemyGuard = state.*enemy.guard;
    if (!centreInBox(disk, enemyX, enemyY))
        return;
    // Reversing both parts sends the disk back along the line it came on.
    if (enemyGuard && !enemyDead) { // blocked
        match.PlayWave(QStringLiteral("BLOCK"), false);
        disk.VelocityX = NegatedVelocity(disk.VelocityX);
        disk.VelocityY = NegatedVelocity(disk.VelocityY);
        return;
    }
    if (!enemyGuard && !enemyDead) { // a kill
        makeBloodMark(disk, enemyX, enemyY);
        // Lowered so that the new mark is not removed at its next move by a flag still set from
        // before.
        state.BloodClear = false;
        if (!state.SoundOff)
            match.PlayWave(QStringLiteral("Death"), false);
        // A disk that came at 4 leaves at -12, and each further kill triples its speed again.
        disk.VelocityX = TripledBackVelocity(disk.VelocityX);
        disk.VelocityY = TripledBackVelocity(disk.VelocityY);
        // A reference into the match state, so later steps see the enemy as dead and the disk
        // flies through without a second kill.
        enemyDead = true;
    }
    // A dead enemy lets the disk pass.
}

} // namespace

// Widened to 64 bits first, since -2147483648 has no positive 32-bit counterpart; it gives
// 2147483647.
std::int32_t NegatedVelocity(std::int32_t v)
{
    return heldAtRange(-std::int64_t(v));
}

// 1000000000 would become -3000000000 and is held at -2147483648.
std::int32_t TripledBackVelocity(std::int32_t v)
{
    return heldAtRange(-3 * std::int64_t(v));
}

TBullet::TBullet(TSprite *parent, const char *image) : TImageSprite(parent)
{
    MatchOf(*this).GiveImage(*this, QString::fromLatin1(image));
}

TBulletRed::TBulletRed(TSprite *parent) : TBullet(parent, "REDDISK") {}

TBulletRed::~TBulletRed() = default;

void TBulletRed::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    diskStep(*this, kRedSide);
}

TBulletBlue::TBulletBlue(TSprite *parent) : TBullet(parent, "BlueDisk") {}

TBulletBlue::~TBulletBlue() = default;

void TBulletBlue::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    diskStep(*this, kBlueSide);
}

// Each mark checks the flag on its own move, so setting it once clears them all as they next move.
void TBlood::DoMove(int lagCount)
{
    TImageSprite::DoMove(lagCount);
    if (StateOf(*this).BloodClear)
        Dead();
}
