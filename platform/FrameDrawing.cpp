/*
 * Records a frame as a list of draw items and plays them back through a QPainter. Fill, AddFrame
 * and AddTiles each take a slot from next() and overwrite all of its fields, since slots are used
 * again after Clear() with their old contents. Extent and Opaque tell, without painting, which
 * pixels an item may touch and whether it fills them all. Items hold a bare pointer to their
 * image, so the image must outlive the recording.
 */
#include "platform/FrameDrawing.h"

#include "platform/TPictureCollection.h"

#include <QPainter>
#include <algorithm>

namespace
{

// The part of (x, y, w, h) on the surface, computed wide so that nothing overflows.
QRect clipped(long long x, long long y, long long w, long long h, const QRect &surface)
{
    const long long left = std::max<long long>(x, surface.left());
    const long long top = std::max<long long>(y, surface.top());
    // Right and bottom are one past the last pixel, built from left() + width() because
    // QRect::right() is one less. On a surface 640 wide from 0, x 600 and w 100 give left 600,
    // right 640, width 40.
    const long long right = std::min<long long>(x + w, surface.left() + surface.width());
    const long long bottom = std::min<long long>(y + h, surface.top() + surface.height());
    if (right <= left || bottom <= top)
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

bool drawsPattern(const TPictureCollectionItem *image, int pattern)
{
    return image && image->DrawsPattern(pattern);
}

int chipAt(const DrawItem &tiles, long long col, long long row)
{
    // In C++ the remainder takes the dividend's sign, so mapWidth is added and the remainder taken
    // again: with mapWidth 10, column -3 gives -3, then 7. Both map sizes must be above zero.
    const int mx = int(((col % tiles.mapWidth) + tiles.mapWidth) % tiles.mapWidth);
    const int my = int(((row % tiles.mapHeight) + tiles.mapHeight) % tiles.mapHeight);
    return tiles.map[size_t(my) * tiles.mapWidth + mx];
}

} // namespace

QRect DrawItem::Extent(const QRect &surface) const
{
    switch (kind) {
    case Kind::Fill:
        return surface;
    case Kind::Frame:
        if (!drawsPattern(image, pattern))
            return {};
        return clipped(x, y, width, height, surface);
    case Kind::Tiles:
        if (lastCol < firstCol || lastRow < firstRow)
            return {};
        // Both ends of the ranges are included, hence the + 1: with x 5 and width 32, columns -1
        // to 2 start at -27 and span 128 pixels.
        return clipped(x + firstCol * width, y + firstRow * height,
                       (lastCol - firstCol + 1) * width, (lastRow - firstRow + 1) * height,
                       surface);
    }
    return {};
}

bool DrawItem::Opaque() const
{
    switch (kind) {
    case Kind::Fill:
        return true; // a fill replaces every pixel
    case Kind::Frame:
        return drawsPattern(image, pattern) && image->PatternOpaque(pattern);
    case Kind::Tiles:
        // Looks at the whole map, not only the cells that show, so it may answer no for tiles that
        // do cover their extent. The test for an empty map is needed because all_of is true of an
        // empty range.
        return image && !map.empty() && std::all_of(map.begin(), map.end(), [this](int chip) {
                   return drawsPattern(image, chip) && image->PatternOpaque(chip);
               });
    }
    return false;
}

void DrawItem::Paint(QPainter &painter, const QRect &surface, const QRect &area) const
{
    switch (kind) {
    case Kind::Fill: {
        const QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The whole surface is filled whatever `area` is, so keeping to a part is up to the
        // painter's clip. The OR sets alpha to 255.
        painter.fillRect(surface, QColor::fromRgb(colour | 0xFF000000));
        painter.setCompositionMode(mode);
        return;
    }
    case Kind::Frame:
        image->Draw(painter, x, y, width, height, pattern);
        return;
    case Kind::Tiles:
        for (long long row = firstRow; row <= lastRow; ++row) {
            const long long top = y + row * height;
            // Tiles that merely touch the area's edge are skipped: for an area from 0 to 100, a
            // tile 32 high is passed over at -32 or 100 and drawn at -31.
            if (top >= area.top() + area.height() || top + height <= area.top())
                continue;
            for (long long col = firstCol; col <= lastCol; ++col) {
                const long long left = x + col * width;
                if (left >= area.left() + area.width() || left + width <= area.left())
                    continue;
                image->Draw(painter, left, top, width, height, chipAt(*this, col, row));
            }
        }
        return;
    }
}

DrawItem &FrameDrawing::next()
{
    // Grows only when every stored slot is in use. Growing may move the items, so a returned
    // reference is good only until the next call.
    if (count_ == items_.size())
        items_.emplace_back();
    return items_[count_++];
}

void FrameDrawing::Fill(QRgb colour)
{
    DrawItem &fill = next();
    fill.kind = DrawItem::Kind::Fill;
    fill.colour = colour;
    // The fields a fill has no use for are reset too, because operator== compares them all:
    // leftovers from the slot's last use would make equal fills look different.
    fill.image = nullptr;
    fill.pattern = 0;
    fill.x = fill.y = 0;
    fill.width = fill.height = 0;
    fill.firstCol = fill.firstRow = 0;
    fill.lastCol = fill.lastRow = -1;
    fill.mapWidth = fill.mapHeight = 0;
    fill.map.clear();
}

void FrameDrawing::AddFrame(const TPictureCollectionItem &image, int pattern, long long x,
                            long long y, int width, int height)
{
    DrawItem &frame = next();
    frame.kind = DrawItem::Kind::Frame;
    frame.colour = 0;
    frame.image = &image;
    frame.pattern = pattern;
    frame.x = x;
    frame.y = y;
    frame.width = width;
    frame.height = height;
    frame.firstCol = frame.firstRow = 0;
    frame.lastCol = frame.lastRow = -1;
    frame.mapWidth = frame.mapHeight = 0;
    frame.map.clear();
}

void FrameDrawing::AddTiles(const DrawItem &tiles, const std::vector<int> &map)
{
    DrawItem &item = next();
    // Takes the slot's old map storage out before the assignment below replaces the vector, so
    // that its capacity is used again. `tiles` and `map` must not belong to this recording, as
    // next() may have moved its items.
    std::vector<int> storage = std::move(item.map);
    item = DrawItem{tiles.kind,
                    0,
                    tiles.image,
                    0,
                    tiles.x,
                    tiles.y,
                    tiles.width,
                    tiles.height,
                    tiles.firstCol,
                    tiles.lastCol,
                    tiles.firstRow,
                    tiles.lastRow,
                    tiles.mapWidth,
                    tiles.mapHeight,
                    {}};
    // Overrides the kind copied from `tiles`, which callers need not set.
    item.kind = DrawItem::Kind::Tiles;
    storage.assign(map.begin(), map.end());
    item.map = std::move(storage);
}

void FrameDrawing::PaintAll(QPainter &painter, const QRect &surface) const
{
    for (const DrawItem &item : Items())
        item.Paint(painter, surface, surface);
}
