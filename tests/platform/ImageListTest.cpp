#include "platform/Exceptions.h"
#include "platform/FrameDrawing.h"
#include "platform/FrameRenderer.h"
#include "platform/TPictureCollection.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace
{

// A sheet of `columns` x `rows` frames of 4 x 4, frame i filled with grey level 10 + i.
QImage frameSheet(int columns, int rows)
{
    QImage sheet(4 * columns, 4 * rows, QImage::Format_RGB32);
    for (int i = 0; i < columns * rows; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                sheet.setPixel((i % columns) * 4 + x, (i / columns) * 4 + y,
                               qRgb(10 + i, 10 + i, 10 + i));
    return sheet;
}

QImage drawFrame(const TPictureCollectionItem &item, int frame, int w = 4, int h = 4)
{
    QImage surface(8, 8, QImage::Format_RGB32);
    surface.fill(qRgb(1, 2, 3));
    QPainter painter(&surface);
    item.Draw(painter, 0, 0, w, h, frame);
    painter.end();
    return surface;
}

TEST(ImageList, LooksNamesUpIgnoringCase)
{
    TPictureCollection items;
    items.Add().Name = "RedDisk";
    items.Add().Name = "Blood";
    EXPECT_EQ(&items.Find("REDDISK"), &items.Find("RedDisk"));
    EXPECT_EQ(&items.Find("blood"), &items[1]);
    try {
        items.Find("Nothing");
        FAIL();
    } catch (const EPictureCollectionError &e) {
        EXPECT_EQ(e.Message(), "Image 'Nothing' not found");
    }
}

TEST(ImageList, SizesAndFrameCountsFollowThePattern)
{
    TPictureCollectionItem item;
    item.Picture = QImage(1920, 64, QImage::Format_RGB32);
    item.PatternWidth = 640;
    item.PatternHeight = 64;
    EXPECT_EQ(item.Width(), 640);
    EXPECT_EQ(item.PatternCount(), 3);
    item.PatternWidth = item.PatternHeight = 0; // no pattern: the whole sheet is one frame
    EXPECT_EQ(item.Width(), 1920);
    EXPECT_EQ(item.Height(), 64);
    EXPECT_EQ(item.PatternCount(), 1);
}

TEST(ImageList, FramesAreNumberedRowByRowAndOutOfRangeDrawsNothing)
{
    TPictureCollectionItem item;
    item.Picture = frameSheet(3, 2);
    item.PatternWidth = item.PatternHeight = 4;
    EXPECT_EQ(drawFrame(item, 0).pixel(1, 1), qRgb(1, 2, 3)); // no surface yet
    item.Restore();
    EXPECT_EQ(drawFrame(item, 4).pixel(1, 1), qRgb(14, 14, 14)); // column 1, row 1
    EXPECT_EQ(drawFrame(item, 6).pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(drawFrame(item, -1).pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(drawFrame(item, 2, 8, 8).pixel(7, 7), qRgb(12, 12, 12)); // scaled to the rectangle
}

TEST(ImageList, OnlyExactLimeIsSkipped)
{
    TPictureCollectionItem item;
    item.Picture = QImage(3, 1, QImage::Format_RGB32);
    item.Picture.setPixel(0, 0, qRgb(0, 255, 0));
    item.Picture.setPixel(1, 0, qRgb(6, 249, 0));
    item.Picture.setPixel(2, 0, qRgb(0, 254, 0));
    item.Restore();
    QImage surface(3, 1, QImage::Format_RGB32);
    surface.fill(qRgb(9, 9, 9));
    QPainter painter(&surface);
    item.Draw(painter, 0, 0, 3, 1, 0);
    painter.end();
    EXPECT_EQ(surface.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(surface.pixel(1, 0), qRgb(6, 249, 0));
    EXPECT_EQ(surface.pixel(2, 0), qRgb(0, 254, 0));
}

// A frame of a sheet drawn at its own size in place of another frame at the same
// place changes only the pixels in which the two frames differ, a key-colour pixel
// included; drawn at another size, its whole rectangle.
TEST(ImageList, AnotherFrameInPlaceChangesOnlyWhereTheFramesDiffer)
{
    TPictureCollectionItem item;
    item.Picture = QImage(16, 4, QImage::Format_RGB32);
    item.Picture.fill(qRgb(10, 10, 10));
    item.Picture.setPixel(4 + 2, 1, qRgb(11, 10, 10)); // frame 1: one pixel other
    item.Picture.setPixel(8 + 3, 3, clLime);           // frame 2: one pixel not drawn
    item.PatternWidth = item.PatternHeight = 4;        // frame 3: as frame 0
    item.Restore();
    const QRect surface(0, 0, 16, 16);
    auto frameAt = [&](int pattern, int size) {
        FrameDrawing drawing;
        drawing.Fill(qRgb(0, 0, 0));
        drawing.AddFrame(item, pattern, 1, 1, size, size);
        return std::vector<DrawItem>(drawing.Items().begin(), drawing.Items().end());
    };
    const struct {
        int from, to, size;
        std::vector<QRect> changed;
    } cases[] = {
        {0, 1, 4, {QRect(3, 2, 1, 1)}}, {1, 0, 4, {QRect(3, 2, 1, 1)}},
        {0, 2, 4, {QRect(4, 4, 1, 1)}}, {0, 3, 4, {}},
        {0, 1, 8, {QRect(1, 1, 8, 8)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " at " << c.size);
        EXPECT_EQ(FrameRenderer::Changed(frameAt(c.from, c.size), frameAt(c.to, c.size), surface),
                  c.changed);
    }
}

TEST(StoredPicture, RoundTripsBothDepthsWithPaddedBottomUpRows)
{
    QImage image(5, 3, QImage::Format_RGB32); // 5 x 3 bytes: rows padded to 16
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgb(x * 40, y * 80, 7));
    for (int bits : {24, 32}) {
        const QByteArray stored = TDIB::Write(image, bits);
        const int stride = bits == 24 ? 16 : 20;
        EXPECT_EQ(stored.size(), 5 + 40 + (bits == 32 ? 12 : 0) + stride * 3) << bits;
        EXPECT_EQ(stored.left(5), QByteArray("\x04TDIB"));
        // The first stored row is the image's bottom row.
        const int rows = 5 + 40 + (bits == 32 ? 12 : 0);
        EXPECT_EQ(uchar(stored[rows + 1]), 160) << "green of the bottom row";
        const QImage read = TDIB::Read(stored);
        EXPECT_EQ(read, image) << bits;
        // The toolkit takes every pixel of this format as opaque and may copy
        // its top byte as it stands.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(reinterpret_cast<const QRgb *>(read.constScanLine(y))[x] >> 24, 0xFFu)
                    << bits << " at " << x << "," << y;
    }
}

TEST(StoredPicture, MalformedBlocksAreRefused)
{
    const QByteArray good = TDIB::Write(QImage(4, 4, QImage::Format_RGB32), 24);
    QByteArray wrongDepth = good;
    wrongDepth[5 + 14] = 8;
    QByteArray hugeWidth = good;
    hugeWidth[5 + 7] = 0x7F;
    for (const QByteArray &bad : {QByteArray(), QByteArray("\x04TDIX"), good.left(30),
                                  good.left(good.size() - 1), wrongDepth, hugeWidth})
        EXPECT_THROW(TDIB::Read(bad), EPictureCollectionError);
}

} // namespace
