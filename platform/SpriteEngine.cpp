/*
 * Steps, draws and deletes a tree of sprites, each pass started by the engine at its root. A
 * sprite below the root sits in two lists of its parent: moveList_, in creation order, whose
 * sprites are deleted with the parent, and drawList_, sorted by Z. Marking a sprite dead only
 * queues it in the engine's deadList_, so it can be done while Move walks the lists;
 * TSpriteEngine::Dead() does the deleting and belongs after that pass. Draw tests each visible
 * sprite's bounds against surfaceRect_, which starts empty and must be set first.
 */
#include "platform/SpriteEngine.h"

#include "platform/FrameDrawing.h"
#include "platform/TPictureCollection.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
long long truncToInt64(double v)
{
    // Saturate instead of overflowing; such a sprite lies far outside anyway.
    if (!(v == v))
        return 0;
    // The limit lies below the long long maximum of about 9.22e18, so the cast is defined and an
    // int width or start frame can still be added without overflow.
    if (v >= 9.0e18)
        return 9'000'000'000'000'000'000LL;
    if (v <= -9.0e18)
        return -9'000'000'000'000'000'000LL;
    return static_cast<long long>(v); // cuts towards zero
}
} // namespace

// The root has no parent, so Dead() ignores it, SetZ only stores the value and Draw skips its
// bounds test.
TSprite::TSprite(TSpriteEngine *engine, std::nullptr_t) : engine_(engine) {}

TSprite::TSprite(TSprite *parent) : parent_(parent), engine_(parent->engine_)
{
    // z_ is still 0 here, so the sprite enters the draw order at Z 0 and moves only through SetZ.
    parent_->moveList_.push_back(this);
    parent_->insertIntoDrawList(this);
}

// Each deleted child takes itself off moveList_ through removeChild, which is what ends the loop.
TSprite::~TSprite()
{
    // Children go with their parent.
    while (!moveList_.empty())
        delete moveList_.back();
    if (parent_)
        parent_->removeChild(this);
    // Without this a marked sprite that is deleted directly, or along with its parent, would stay
    // queued and be deleted twice.
    if (engine_ && deaded_) {
        auto &dead = engine_->deadList_;
        dead.erase(std::remove(dead.begin(), dead.end(), this), dead.end());
    }
}

void TSprite::insertIntoDrawList(TSprite *child)
{
    // Before the first sprite whose Z is greater or equal: among equal Z the
    // newest is drawn first and the older ones cover it.
    auto at = std::lower_bound(drawList_.begin(), drawList_.end(), child->z_,
                               [](const TSprite *s, int z) { return s->z_ < z; });
    // With Z values 0, 5, 5, 9 a new 5 goes in at index 1.
    drawList_.insert(at, child);
}

void TSprite::removeChild(TSprite *child)
{
    moveList_.erase(std::remove(moveList_.begin(), moveList_.end(), child), moveList_.end());
    drawList_.erase(std::remove(drawList_.begin(), drawList_.end(), child), drawList_.end());
}

void TSprite::SetZ(int z)
{
    if (z == z_)
        return;
    if (!parent_) {
        z_ = z;
        return;
    }
    // The sprite leaves the list before z_ changes, because the binary search needs the list
    // sorted. It then counts as the newest among its new equals.
    auto &list = parent_->drawList_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    z_ = z;
    parent_->insertIntoDrawList(this);
}

void TSprite::Dead()
{
    if (deaded_ || !parent_)
        return;
    deaded_ = true;
    engine_->deadList_.push_back(this);
}

void TSprite::Move(int lagCount)
{
    // Children step only from here, so a sprite with Moved off holds back its whole subtree.
    if (!Moved)
        return;
    DoMove(lagCount);
    const size_t count = moveList_.size();
    // An index survives the reallocation when a step adds a sprite, and the second bound covers
    // children deleted by a step.
    for (size_t i = 0; i < count && i < moveList_.size(); ++i)
        moveList_[i]->Move(lagCount);
}

void TSprite::Draw(FrameDrawing *frame)
{
    if (!Visible)
        return;
    if (parent_) {
        const SpriteBounds b = BoundsRect();
        const QRect &s = engine_->surfaceRect_;
        // Strict overlap: a rectangle that only touches an edge is not drawn.
        const bool overlaps = b.Left < s.x() + s.width() && b.Left + b.Width > s.x() &&
                              b.Top < s.y() + s.height() && b.Top + b.Height > s.y();
        if (overlaps) {
            if (frame)
                DoDraw(*frame, b);
            if (engine_->OnDrawn)
                engine_->OnDrawn(*this);
        }
    }
    // Children are drawn over their parent, even when it lies outside the surface. DoDraw and
    // OnDrawn must not add, delete or reorder sprites in this list during the walk.
    for (TSprite *child : drawList_)
        child->Draw(frame);
}

double TSprite::WorldX() const
{
    return parent_ ? parent_->WorldX() + X : X;
}

double TSprite::WorldY() const
{
    return parent_ ? parent_->WorldY() + Y : Y;
}

SpriteBounds TSprite::BoundsRect() const
{
    // The sum is cut, not its parts: a parent at 0.6 and a child at 0.6 give 1.
    return {truncToInt64(WorldX()), truncToInt64(WorldY()), Width, Height};
}

void TSprite::DoMove(int) {}
void TSprite::DoDraw(FrameDrawing &, const SpriteBounds &) {}

long long TImageSprite::Frame() const
{
    return truncToInt64(AnimPos) + AnimStart;
}

void TImageSprite::DoMove(int lagCount)
{
    AnimPos = AnimPos + AnimSpeed * lagCount;
    if (AnimLooped) {
        if (AnimCount > 0) {
            // Strictly inside (0, AnimCount) the quotient truncates to 0 and the wrap
            // gives AnimPos back bit for bit, so the division is left out there.
            if (!(AnimPos > 0 && AnimPos < AnimCount)) {
                // With AnimCount 4, a position of 9.5 loses 2 * 4 and becomes 1.5. A position of
                // -1 stays -1, as the quotient cuts to 0, and the next step lifts it to 3.
                AnimPos = AnimPos - std::trunc(AnimPos / AnimCount) * AnimCount;
                if (AnimPos < 0)
                    AnimPos = AnimPos + AnimCount;
            }
        } else {
            AnimPos = 0;
        }
    } else {
        if (AnimPos >= AnimCount) {
            AnimPos = AnimCount - 1;
            AnimSpeed = 0;
        }
        // This also catches an AnimCount of 0, for which the branch above has just set -1.
        if (AnimPos < 0) {
            AnimPos = 0;
            AnimSpeed = 0;
        }
    }
}

void TImageSprite::DoDraw(FrameDrawing &frame, const SpriteBounds &bounds)
{
    if (!Image)
        return;
    const long long shown = Frame();
    // The bound keeps the cast to int exact, since Frame() can reach about 9e18.
    if (shown < 0 || shown > 1'000'000)
        return;
    frame.AddFrame(*Image, int(shown), bounds.Left, bounds.Top, Width, Height);
}

void TBackgroundSprite::SetMapSize(int width, int height)
{
    mapWidth_ = std::max(0, width);
    mapHeight_ = std::max(0, height);
    map_.assign(size_t(mapWidth_) * size_t(mapHeight_), 0);
}

int TBackgroundSprite::Chip(int x, int y) const
{
    if (x < 0 || y < 0 || x >= mapWidth_ || y >= mapHeight_)
        return -1;
    return map_[size_t(y) * mapWidth_ + x];
}

void TBackgroundSprite::SetChip(int x, int y, int frame)
{
    if (x >= 0 && y >= 0 && x < mapWidth_ && y < mapHeight_)
        map_[size_t(y) * mapWidth_ + x] = frame;
}

SpriteBounds TBackgroundSprite::BoundsRect() const
{
    if (Tile) {
        // A tiled background covers the whole surface wherever it stands, so the overlap test
        // passes for any surface that is not empty.
        const QRect s = Engine()->SurfaceRect();
        return {s.x(), s.y(), s.width(), s.height()};
    }
    const long long w = Image ? Image->Width() : 0, h = Image ? Image->Height() : 0;
    return {truncToInt64(WorldX()), truncToInt64(WorldY()), w * mapWidth_, h * mapHeight_};
}

void TBackgroundSprite::DoDraw(FrameDrawing &frame, const SpriteBounds &)
{
    if (!Image || mapWidth_ <= 0 || mapHeight_ <= 0)
        return;
    const int cw = Image->Width(), ch = Image->Height();
    if (cw <= 0 || ch <= 0)
        return;
    const long long originX = truncToInt64(WorldX()), originY = truncToInt64(WorldY());
    const QRect s = Engine()->SurfaceRect();
    auto cellRange = [](long long origin, long long from, long long to, int cell, bool tile,
                        int count, long long &first, long long &last) {
        // Division cuts towards zero, so a negative remainder takes one more off to round down.
        // With origin 10, cell 32 and a surface from 0 to 640, first is -1 (pixels -22 to 9) and
        // last is 629 / 32 = 19.
        if (tile) {
            // Cells at every multiple of the cell size from the sprite's position.
            first = (from - origin) / cell - ((from - origin) % cell < 0 ? 1 : 0);
            last = (to - 1 - origin) / cell - ((to - 1 - origin) % cell < 0 ? 1 : 0);
        } else {
            first = 0;
            last = count - 1;
        }
    };
    long long firstCol, lastCol, firstRow, lastRow;
    cellRange(originX, s.x(), s.x() + s.width(), cw, Tile, mapWidth_, firstCol, lastCol);
    cellRange(originY, s.y(), s.y() + s.height(), ch, Tile, mapHeight_, firstRow, lastRow);
    DrawItem tiles;
    tiles.image = Image;
    tiles.x = originX;
    tiles.y = originY;
    tiles.width = cw;
    tiles.height = ch;
    tiles.firstCol = firstCol;
    tiles.lastCol = lastCol;
    tiles.firstRow = firstRow;
    tiles.lastRow = lastRow;
    tiles.mapWidth = mapWidth_;
    tiles.mapHeight = mapHeight_;
    frame.AddTiles(tiles, map_);
}

TSpriteEngine::TSpriteEngine() : root_(this, nullptr) {}

TSpriteEngine::~TSpriteEngine()
{
    // The loop below deletes marked sprites too, since they are still in moveList_. It has to run
    // here: deadList_ is destroyed before root_, and a sprite's destructor may still use it.
    deadList_.clear();
    while (!root_.moveList_.empty())
        delete root_.moveList_.back();
}

void TSpriteEngine::Dead()
{
    // The list is tested afresh each time, because deleting a sprite can take its marked children
    // off it.
    while (!deadList_.empty()) {
        TSprite *sprite = deadList_.back();
        deadList_.pop_back();
        sprite->deaded_ = false; // already off the list
        delete sprite;
    }
}

void TSpriteEngine::RestoreOrders(const std::vector<TSprite *> &drawOrder,
                                  const std::vector<TSprite *> &deadList)
{
    // Sorted copies match only if both hold the same sprites, so a missing, foreign or repeated
    // one is refused before anything changes. The Z order itself is not checked; the caller must
    // keep it.
    std::vector<TSprite *> sortedNow = root_.drawList_, sortedGiven = drawOrder;
    std::sort(sortedNow.begin(), sortedNow.end());
    std::sort(sortedGiven.begin(), sortedGiven.end());
    if (sortedNow != sortedGiven)
        throw std::invalid_argument("draw order does not hold the root's sprites");
    root_.drawList_ = drawOrder;
    // Old marks must go first, as Dead() ignores a sprite that is already marked.
    for (TSprite *sprite : deadList_)
        sprite->deaded_ = false;
    deadList_.clear();
    for (TSprite *sprite : deadList)
        sprite->Dead();
}
