#pragma once
// The picture collection: named sprite sheets, stored as device-independent bitmaps,
// looked up by name without regard to case, drawn with a key colour.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

constexpr QRgb clLime = 0xFF00FF00;

// A sheet in its stored form: the length-prefixed class name "TDIB", the 40-byte
// bitmap information header, the three colour masks of a 32-bit sheet, then the
// bottom-up pixel rows, each padded to a multiple of 4 bytes.
namespace TDIB
{
QImage Read(const QByteArray &stored); // raises EPictureCollectionError on a malformed block
QByteArray Write(const QImage &image, int bitsPerPixel); // 24 or 32
} // namespace TDIB

class TPictureCollectionItem
{
  public:
    QString Name;
    QImage Picture; // the whole sheet, as read from its stored form
    int PatternWidth = 0;
    int PatternHeight = 0;
    int SkipWidth = 0;
    int SkipHeight = 0;
    bool SystemMemory = false; // kept for the form: where the sheet lives changes nothing here
    bool Transparent = true;
    QRgb TransparentColor = clLime;

    // Frame sizes: the pattern size when set, else the sheet's size.
    int Width() const;
    int Height() const;
    // Whole frames in the sheet's grid, columns times rows.
    int PatternCount() const;

    // Draws frame `pattern` into the rectangle (x, y, w, h) of the bound surface,
    // skipping key-colour pixels; nothing when the frame is out of range or the
    // item has no surface yet.
    void Draw(QPainter &painter, long long x, long long y, int w, int h, int pattern) const;

    // Gives the item its drawing surface (done by the list at every set-up of the
    // play area); before the first one, drawing shows nothing.
    void Restore();
    bool HasSurface() const { return hasSurface_; }
    // Whether Draw draws frame `pattern`: the item has its surface and the frame is
    // one of the sheet's as it was when the surface was given.
    bool DrawsPattern(int pattern) const
    {
        return hasSurface_ && pattern >= 0 && pattern < drawnCount_;
    }

    // For the renderer, once the item has its surface: frame `pattern` has no
    // key-colour pixel, and a number that two frames share exactly when they have
    // their key-colour pixels in the same places (-1 for a frame out of range).
    bool PatternOpaque(int pattern) const;
    int PatternShape(int pattern) const;
    // For the renderer: the part of a frame in which frames `a` and `b`, drawn at
    // their own size (w x h), give different pixels, in the frame's coordinates
    // (empty when they are alike); nothing when they are not drawn or not at their
    // own size. Worked out at the first question for each pair and kept until the
    // next surface, on the renderer's thread only.
    std::optional<QRect> PatternDifference(int a, int b, int w, int h) const;

  private:
    QRect patternSource(int pattern) const;
    void noteShapes();

    bool hasSurface_ = false;
    QImage frames_; // the sheet with its key colour prepared
    // The frame grid of frames_, noted with it: drawing needs no divisions.
    int drawnCount_ = 0, drawnColumns_ = 1, drawnWidth_ = 0, drawnHeight_ = 0;
    int drawnStepX_ = 0, drawnStepY_ = 0; // frame size and the skip between frames
    std::vector<bool> opaque_;
    std::vector<int> shapes_;
    mutable std::vector<std::optional<QRect>> differences_; // drawnCount_ x drawnCount_
};

class TPictureCollection
{
  public:
    TPictureCollectionItem &Add();
    int Count() const { return int(items_.size()); }
    TPictureCollectionItem &operator[](int index) { return *items_.at(index); }
    const TPictureCollectionItem &operator[](int index) const { return *items_.at(index); }
    // Case-insensitive; raises EPictureCollectionError "Image '%s' not found".
    TPictureCollectionItem &Find(const QString &name);
    // Rebuilds the name index; call after changing an item's Name.
    void Reindex();

  private:
    std::vector<std::unique_ptr<TPictureCollectionItem>> items_;
    QHash<QString, TPictureCollectionItem *> index_;
};
