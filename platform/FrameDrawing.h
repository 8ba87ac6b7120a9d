#pragma once
// What one frame draws, in drawing order, as the draw pass records it: a fill of
// the whole surface, single sprite frames and tiled backgrounds. Which of them
// write pixels, and where, is the renderer's business (platform/FrameRenderer.h).
#include <QRect>
#include <QRgb>
#include <span>
#include <vector>

class QPainter;
class TPictureCollectionItem;

struct DrawItem {
    enum class Kind { Fill, Frame, Tiles };
    Kind kind = Kind::Fill;
    QRgb colour = 0;                               // Fill
    const TPictureCollectionItem *image = nullptr; // Frame, Tiles
    // Frame: the sheet's frame `pattern` into (x, y, width, height). Tiles: cells of
    // width x height from (x, y), columns firstCol..lastCol and rows firstRow..lastRow,
    // each showing the map's frame at (column mod mapWidth, row mod mapHeight).
    int pattern = 0;
    long long x = 0, y = 0;
    int width = 0, height = 0;
    long long firstCol = 0, lastCol = -1, firstRow = 0, lastRow = -1;
    int mapWidth = 0, mapHeight = 0;
    std::vector<int> map;

    bool operator==(const DrawItem &) const = default;

    // The pixels the item may write, within `surface`.
    QRect Extent(const QRect &surface) const;
    // The item draws every pixel of its extent.
    bool Opaque() const;
    // Draws the item as the game always has: key-colour pixels skipped. Tiles wholly
    // outside `area` (the painter's clip, when one is set) are passed over.
    void Paint(QPainter &painter, const QRect &surface, const QRect &area) const;
};

class FrameDrawing
{
  public:
    // Keeps the storage, so that a frame after the first allocates nothing.
    void Clear() { count_ = 0; }
    void Fill(QRgb colour);
    void AddFrame(const TPictureCollectionItem &image, int pattern, long long x, long long y,
                  int width, int height);
    // Tiles of `image` as the item's fields say; the map is copied from `map`.
    void AddTiles(const DrawItem &tiles, const std::vector<int> &map);
    std::span<const DrawItem> Items() const { return {items_.data(), count_}; }

    // Paints every item in order, as a single surface drawn on directly would show it.
    void PaintAll(QPainter &painter, const QRect &surface) const;

  private:
    DrawItem &next(); // the next item, old contents left for the caller to overwrite

    std::vector<DrawItem> items_;
    size_t count_ = 0;
};
