/*
 * Turns stored bitmaps into images and cuts them into numbered patterns for drawing. TDIB::Read
 * and TDIB::Write convert between a QImage and the stored bytes. Restore() builds frames_ from
 * Picture and notes the pattern grid, which Draw, PatternDifference and the shape queries then
 * work from, so it must run again after a change to the picture, pattern size, skips or key
 * colour. TPictureCollection owns the items and finds them by name in any case, through an index
 * that Find rebuilds when a lookup misses.
 */
#include "platform/TPictureCollection.h"

#include "platform/Exceptions.h"
#include "platform/Fnv1a.h"

#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace
{

constexpr int kInfoHeaderSize = 40;
constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiBitfields = 3;
// At this limit a 32-bit row takes 65536 bytes, so the int arithmetic in rowStride cannot overflow
// for a sheet that Read accepts.
constexpr int kMaxSide = 16384;

int rowStride(int width, int bits)
{
    // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words or 16 bytes.
    return ((width * bits + 31) / 32) * 4;
}

// Never returns, so the code after each check may rely on what was checked.
[[noreturn]] void malformed(const char *what)
{
    throw EPictureCollectionError(QStringLiteral("Stored picture is malformed: %1").arg(what));
}

quint32 u32(const uchar *p)
{
    // Reads byte by byte in effect, so p needs no alignment; the header starts at the odd offset
    // 5.
    return qFromLittleEndian<quint32>(p);
}
qint32 s32(const uchar *p)
{
    return qFromLittleEndian<qint32>(p);
}
quint16 u16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

} // namespace

QImage TDIB::Read(const QByteArray &stored)
{
    const auto *data = reinterpret_cast<const uchar *>(stored.constData());
    const qsizetype size = stored.size();
    // A length byte of 4 and the name come before the bitmap header. The size tests stand first so
    // that no byte is read from too short an input.
    if (size < 1 || data[0] != 4 || size < 5 || stored.mid(1, 4) != "TDIB")
        malformed("no TDIB class name");
    qsizetype at = 5;
    if (size - at < kInfoHeaderSize)
        malformed("truncated header");
    const uchar *h = data + at;
    if (u32(h) != kInfoHeaderSize)
        malformed("unknown header size");
    const qint32 width = s32(h + 4), height = s32(h + 8);
    const quint16 planes = u16(h + 12), bits = u16(h + 14);
    const quint32 compression = u32(h + 16);
    // A negative height marks a top-down bitmap. It is refused here, so the row loop can count on
    // bottom-up rows.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        malformed("bad size");
    if (planes != 1)
        malformed("bad plane count");
    at += kInfoHeaderSize;
    if (bits == 24) {
        if (compression != kBiRgb)
            malformed("24-bit sheet must be uncompressed");
    } else if (bits == 32) {
        if (compression != kBiBitfields)
            malformed("32-bit sheet must carry colour masks");
        if (size - at < 12)
            malformed("truncated colour masks");
        // Only these masks match the byte order of QRgb, which lets the loop below copy whole
        // words.
        if (u32(data + at) != 0x00FF0000 || u32(data + at + 4) != 0x0000FF00 ||
            u32(data + at + 8) != 0x000000FF)
            malformed("unsupported colour masks");
        at += 12;
    } else {
        malformed("unsupported bit depth");
    }
    const int stride = rowStride(width, bits);
    // One check covers the whole pixel area, so the loops need none of their own. Bytes left over
    // after the last row are ignored.
    if (size - at < qsizetype(stride) * height)
        malformed("truncated pixel rows");

    QImage image(width, height, QImage::Format_RGB32);
    const int bytesPerPixel = bits / 8;
    // A stored pixel's blue, green and red bytes, read as one little-endian word,
    // are already the image's pixel but for its top byte. A 24-bit row's last
    // pixel is read byte by byte: a word there could run past the stored data.
    const int wordPixels = bits == 32 ? width : width - 1;
    for (int y = 0; y < height; ++y) {
        const uchar *row = data + at + qsizetype(height - 1 - y) * stride; // bottom-up
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < wordPixels; ++x) {
            quint32 word;
            // memcpy because 24-bit pixels start at multiples of 3, where a direct 32-bit read
            // could be misaligned.
            std::memcpy(&word, row + x * bytesPerPixel, sizeof word);
            // At 24 bits the word's top byte is the next pixel's blue, so it is overwritten with
            // full alpha.
            out[x] = qFromLittleEndian(word) | 0xFF000000u;
        }
        // With 4 pixels at 24 bits a row is 12 bytes, and a word read at pixel 3 would cover bytes
        // 9 to 12, one past its end.
        for (int x = wordPixels; x < width; ++x) {
            const uchar *px = row + x * bytesPerPixel;
            out[x] = qRgb(px[2], px[1], px[0]);
        }
    }
    return image;
}

// Produces the layout that Read accepts: class name, header, masks at 32 bits only, then the rows
// from the bottom up.
QByteArray TDIB::Write(const QImage &source, int bits)
{
    Q_ASSERT(bits == 24 || bits == 32);
    // The conversion lets every scan line be read as QRgb below; transparency is not stored.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    const int stride = rowStride(width, bits);
    QByteArray out;
    out.append(char(4)).append("TDIB");
    auto put32 = [&out](quint32 v) {
        uchar b[4];
        qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char *>(b), 4);
    };
    auto put16 = [&out](quint16 v) {
        uchar b[2];
        qToLittleEndian(v, b);
        out.append(reinterpret_cast<const char *>(b), 2);
    };
    put32(kInfoHeaderSize);
    put32(quint32(width));
    put32(quint32(height));
    put16(1);
    put16(quint16(bits));
    put32(bits == 32 ? kBiBitfields : kBiRgb);
    put32(quint32(stride * height));
    put32(3780); // 96 dpi
    put32(3780);
    put32(0);
    put32(0);
    if (bits == 32) {
        put32(0x00FF0000);
        put32(0x0000FF00);
        put32(0x000000FF);
    }
    QByteArray row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Three bytes are set per pixel, so the zeros remain as row padding and as the fourth byte
        // of a 32-bit pixel.
        row.fill('\0');
        for (int x = 0; x < width; ++x) {
            char *px = row.data() + x * (bits / 8);
            px[0] = char(qBlue(in[x]));
            px[1] = char(qGreen(in[x]));
            px[2] = char(qRed(in[x]));
        }
        out.append(row);
    }
    return out;
}

int TPictureCollectionItem::Width() const
{
    // A pattern width of 0 or less makes the whole picture one pattern across.
    return PatternWidth > 0 ? PatternWidth : Picture.width();
}

int TPictureCollectionItem::Height() const
{
    return PatternHeight > 0 ? PatternHeight : Picture.height();
}

int TPictureCollectionItem::PatternCount() const
{
    const int w = Width() + SkipWidth, h = Height() + SkipHeight;
    if (w <= 0 || h <= 0)
        return 0;
    // The gap lies between patterns and not after the last, so one skip is added to the picture:
    // 98 pixels with patterns of 32 and a skip of 1 give 99 / 33 = 3 columns. A partial pattern at
    // the edge is not counted.
    return ((Picture.width() + SkipWidth) / w) * ((Picture.height() + SkipHeight) / h);
}

void TPictureCollectionItem::Restore()
{
    // Key-colour pixels become fully transparent, every other pixel fully opaque,
    // so drawing copies pixels exactly and never blends. A sheet without key
    // pixels stays opaque, which draws as a plain copy.
    frames_ = Picture.convertToFormat(QImage::Format_RGB32);
    // The top byte is masked off on both sides, so only red, green and blue decide a match.
    const QRgb key = TransparentColor & 0x00FFFFFF;
    bool keyed = false;
    // The search ends at the first key pixel and does not run at all with Transparent off, which
    // leaves the sheet opaque.
    for (int y = 0; y < frames_.height() && Transparent && !keyed; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(frames_.constScanLine(y));
        for (int x = 0; x < frames_.width() && !keyed; ++x)
            keyed = (line[x] & 0x00FFFFFF) == key;
    }
    if (keyed) {
        frames_ = frames_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < frames_.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(frames_.scanLine(y));
            for (int x = 0; x < frames_.width(); ++x) {
                const QRgb rgb = line[x] & 0x00FFFFFF;
                // In a premultiplied format a pixel with zero alpha must have zero colour too, so
                // the key colour is not kept.
                line[x] = rgb == key ? 0 : (rgb | 0xFF000000);
            }
        }
    }
    // patternSource reads these values, so they have to be set before noteShapes runs.
    drawnCount_ = PatternCount();
    drawnWidth_ = Width();
    drawnHeight_ = Height();
    drawnStepX_ = drawnWidth_ + SkipWidth;
    drawnStepY_ = drawnHeight_ + SkipHeight;
    // One column stands in when there are no patterns, so patternSource never divides by zero.
    drawnColumns_ = drawnCount_ > 0 ? (Picture.width() + SkipWidth) / drawnStepX_ : 1;
    noteShapes();
    // The table has one entry for each ordered pair of patterns. Clearing it drops results that
    // were found on the earlier pixels.
    differences_.assign(std::size_t(std::max(drawnCount_, 0)) *
                            std::size_t(std::max(drawnCount_, 0)),
                        std::nullopt);
    hasSurface_ = true;
}

// No value means the two patterns cannot be compared at this size; an empty rectangle means that
// their pixels are equal.
std::optional<QRect> TPictureCollectionItem::PatternDifference(int a, int b, int w, int h) const
{
    if (!DrawsPattern(a) || !DrawsPattern(b) || w != drawnWidth_ || h != drawnHeight_)
        return std::nullopt;
    // A reference, so the result assigned at the end lands in the table and the next call for this
    // pair returns at once.
    std::optional<QRect> &known =
        differences_[std::size_t(a) * std::size_t(drawnCount_) + std::size_t(b)];
    if (known)
        return known;
    // Alpha included: a key-colour pixel in one frame and not in the other differs.
    const QRect from = patternSource(a), to = patternSource(b);
    // The bounds start inside out, so the first differing pixel sets all four, and right stays -1
    // if there is none.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto *one =
            reinterpret_cast<const QRgb *>(frames_.constScanLine(from.y() + y)) + from.x();
        const auto *other =
            reinterpret_cast<const QRgb *>(frames_.constScanLine(to.y() + y)) + to.x();
        for (int x = 0; x < w; ++x)
            if (one[x] != other[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // Both corners belong to the rectangle: differences at (3, 2) and (7, 5) give one 5 wide and 4
    // high.
    known = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    return known;
}

QRect TPictureCollectionItem::patternSource(int pattern) const
{
    // Patterns are numbered row by row: with 3 columns and steps of 33, pattern 7 is in column 1,
    // row 2, and starts at (33, 66).
    return QRect((pattern % drawnColumns_) * drawnStepX_, (pattern / drawnColumns_) * drawnStepY_,
                 drawnWidth_, drawnHeight_);
}

void TPictureCollectionItem::noteShapes()
{
    const int count = drawnCount_;
    opaque_.assign(size_t(count), true);
    shapes_.assign(size_t(count), 0);
    if (!frames_.hasAlphaChannel())
        return; // no key pixels anywhere: every frame opaque, all of one shape
    // A frame's shape: which of its pixels are drawn. Frames are compared by a hash
    // first and then pixel by pixel.
    auto sameShape = [this](const QRect &a, const QRect &b) {
        for (int y = 0; y < a.height(); ++y) {
            const auto *la = reinterpret_cast<const QRgb *>(frames_.constScanLine(a.y() + y));
            const auto *lb = reinterpret_cast<const QRgb *>(frames_.constScanLine(b.y() + y));
            for (int x = 0; x < a.width(); ++x)
                if ((qAlpha(la[a.x() + x]) != 0) != (qAlpha(lb[b.x() + x]) != 0))
                    return false;
        }
        return true;
    };
    std::vector<quint64> hashes(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) {
        Fnv1a hash;
        bool opaque = true;
        const QRect r = patternSource(p);
        for (int y = 0; y < r.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(frames_.constScanLine(r.y() + y));
            for (int x = 0; x < r.width(); ++x) {
                const bool on = qAlpha(line[r.x() + x]) != 0;
                opaque = opaque && on;
                hash.Byte(on ? 1 : 0);
            }
        }
        opaque_[size_t(p)] = opaque;
        hashes[size_t(p)] = hash.Sum();
        shapes_[size_t(p)] = p;
        // A frame is compared only with the first frame of each shape, the one whose entry is its
        // own number. If frames 0, 2 and 5 look alike, all three hold 0.
        for (int q = 0; q < p; ++q) {
            if (shapes_[size_t(q)] == q && hashes[size_t(q)] == hashes[size_t(p)] &&
                sameShape(patternSource(q), r)) {
                shapes_[size_t(p)] = q;
                break;
            }
        }
    }
}

bool TPictureCollectionItem::PatternOpaque(int pattern) const
{
    // An unknown pattern counts as not opaque.
    return pattern >= 0 && size_t(pattern) < opaque_.size() && opaque_[size_t(pattern)];
}

int TPictureCollectionItem::PatternShape(int pattern) const
{
    // Equal numbers mean that the same pixels are drawn, though their colours may differ.
    return pattern >= 0 && size_t(pattern) < shapes_.size() ? shapes_[size_t(pattern)] : -1;
}

void TPictureCollectionItem::Draw(QPainter &painter, long long x, long long y, int w, int h,
                                  int pattern) const
{
    if (!DrawsPattern(pattern))
        return;
    // The pattern is stretched or shrunk when w and h differ from its own size.
    painter.drawImage(QRect(int(x), int(y), w, h), frames_, patternSource(pattern));
}

TPictureCollectionItem &TPictureCollection::Add()
{
    // Items are allocated one by one, so a returned reference outlives later additions.
    items_.push_back(std::make_unique<TPictureCollectionItem>());
    return *items_.back();
}

void TPictureCollection::Reindex()
{
    // When two names differ only in case, the later item replaces the earlier one in the index.
    index_.clear();
    for (auto &item : items_)
        index_.insert(item->Name.toLower(), item.get());
}

TPictureCollectionItem &TPictureCollection::Find(const QString &name)
{
    const QString key = name.toLower();
    auto it = index_.constFind(key);
    // The name is compared again because an item renamed after indexing is still filed under its
    // old name.
    if (it == index_.constEnd() || it.value()->Name.toLower() != key) {
        Reindex(); // items were added or renamed since the last lookup
        it = index_.constFind(key);
    }
    if (it == index_.constEnd())
        throw EPictureCollectionError(QStringLiteral("Image '%1' not found").arg(name));
    return *it.value();
}
