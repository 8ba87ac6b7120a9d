// The eight sprite sheets: their stored form, their catalogue entries and the
// pixel rules the play area depends on (key colour, disk centre, beam rows).
#include "assets/Catalogue.h"
#include "platform/TPictureCollection.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace
{

// Checks the eight sprite sheets in two forms: as raw .dib bytes from the resources, and as
// decoded pictures in a catalogue that the fixture fills once for the whole suite. kSheets holds
// the expected shape of each sheet and drives the broader loops, while the little-endian readers
// pick header fields out of the bytes. The later tests look at single pixels, with isKey telling
// the green ground from the art, to pin where disks and beams lie inside their frames. The tests
// only read the shared catalogue, so their order does not matter.
QByteArray resource(const QString &name)
{
    QFile file(QStringLiteral(":/assets/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Reads at any byte offset, even an unaligned one such as 5 or 9. Nothing is bounds-checked here,
// so the caller must know that four bytes are present from `at` on.
quint32 u32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + at);
}
quint16 u16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

// Sizes are in pixels, first of the whole sheet, then of one frame. SpoleH holds its frames as
// 1920 / 640 = 3 columns, SpoleV as 1920 / 640 = 3 rows.
struct SheetShape {
    const char *name;
    int width, height, bits, frameWidth, frameHeight, frames;
};

// The order counts: the catalogue test compares entry i with row i. The names also serve as
// resource file stems and as lookup keys.
const SheetShape kSheets[] = {
    {"RedDisk", 192, 64, 24, 64, 64, 3},  {"RedTip", 192, 64, 24, 64, 64, 3},
    {"BlueDisk", 192, 64, 24, 64, 64, 3}, {"BlueTip", 192, 64, 24, 64, 64, 3},
    {"SpoleH", 1920, 64, 24, 640, 64, 3}, {"SpoleV", 64, 1920, 24, 64, 640, 3},
    {"BGR", 128, 128, 32, 128, 128, 1},   {"Blood", 64, 64, 24, 64, 64, 1},
};

class SheetsTest : public ::testing::Test
{
  protected:
    // Runs once before the suite's first test, so tests must leave the list as they found it.
    static void SetUpTestSuite()
    {
        list_ = new TPictureCollection;
        FillImageList(*list_);
    }
    static void TearDownTestSuite()
    {
        delete list_;
        list_ = nullptr;
    }
    static const QImage &sheet(const char *name) { return list_->Find(name).Picture; }
    static TPictureCollection *list_;
};
TPictureCollection *SheetsTest::list_ = nullptr;

TEST_F(SheetsTest, StoredFormOfEverySheet)
{
    for (const SheetShape &shape : kSheets) {
        SCOPED_TRACE(shape.name);
        const QByteArray dib = resource(QString::fromLatin1(shape.name) + ".dib");
        // 5 tag bytes and a 40-byte header make 45; a shorter file ends the test before the header
        // fields are read.
        ASSERT_GE(dib.size(), 45);
        EXPECT_EQ(dib.left(5), QByteArray("\x04TDIB"));
        EXPECT_EQ(u32(dib, 5), 40u); // header size
        EXPECT_EQ(qint32(u32(dib, 9)), shape.width);
        EXPECT_EQ(qint32(u32(dib, 13)), shape.height); // positive: rows run bottom-up
        EXPECT_EQ(u16(dib, 17), 1);                    // planes
        EXPECT_EQ(u16(dib, 19), shape.bits);
        // Rows are padded to whole 32-bit words: 192 pixels of 24 bits give (4608 + 31) / 32 * 4 =
        // 576 bytes.
        const int stride = (shape.width * shape.bits + 31) / 32 * 4;
        int pixels = 45;
        if (shape.bits == 32) {
            EXPECT_EQ(u32(dib, 21), 3u); // bit fields
            EXPECT_EQ(u32(dib, 45), 0x00FF0000u);
            EXPECT_EQ(u32(dib, 49), 0x0000FF00u);
            EXPECT_EQ(u32(dib, 53), 0x000000FFu);
            // The three colour masks stand between the header and the pixels, 4 bytes each.
            pixels += 12;
        } else {
            EXPECT_EQ(u32(dib, 21), 0u); // plain RGB
        }
        // An exact size leaves no room for a palette or trailing bytes: RedDisk is 45 + 576 * 64 =
        // 36909.
        EXPECT_EQ(dib.size(), pixels + stride * shape.height);
        // The first stored row is the picture's bottom row, blue-green-red.
        const QImage image = TDIB::Read(dib);
        const QRgb bottomLeft = image.pixel(0, shape.height - 1);
        // The cast keeps bytes above 127 from comparing as negative numbers with qBlue's 0 to 255.
        EXPECT_EQ(uchar(dib[pixels]), qBlue(bottomLeft));
        EXPECT_EQ(uchar(dib[pixels + 1]), qGreen(bottomLeft));
        EXPECT_EQ(uchar(dib[pixels + 2]), qRed(bottomLeft));
    }
}

TEST_F(SheetsTest, CatalogueHoldsTheEightSheetsInOrder)
{
    ASSERT_EQ(list_->Count(), 8);
    for (int i = 0; i < 8; ++i) {
        const SheetShape &shape = kSheets[i];
        SCOPED_TRACE(shape.name);
        TPictureCollectionItem &item = (*list_)[i];
        EXPECT_EQ(item.Name, QString::fromLatin1(shape.name));
        EXPECT_EQ(item.Picture.size(), QSize(shape.width, shape.height));
        EXPECT_EQ(item.Width(), shape.frameWidth);
        EXPECT_EQ(item.Height(), shape.frameHeight);
        EXPECT_EQ(item.PatternCount(), shape.frames);
        EXPECT_EQ(item.SkipWidth, 0);
        EXPECT_EQ(item.SkipHeight, 0);
        EXPECT_FALSE(item.SystemMemory);
        // The floor, BGR, carries this flag and key colour too, so a pure green pixel in it would
        // count as transparent; the floor test rules such pixels out.
        EXPECT_TRUE(item.Transparent);
        EXPECT_EQ(item.TransparentColor, clLime);
    }
    // The forms of the names the game asks for.
    for (const char *asked : {"REDDISK", "SPOLEH", "SPOLEV", "BLOOD", "blood", "BlueTip"})
        EXPECT_NO_THROW(list_->Find(asked)) << asked;
}

// The mask drops alpha, and the match is exact: 0xFF00FF00 is key, while the near green 0xFF06F900
// is not.
bool isKey(QRgb pixel)
{
    return (pixel & 0xFFFFFF) == 0x00FF00;
}

TEST_F(SheetsTest, FloorHasNoKeyGreenAndBeamHasItsNearGreen)
{
    const QImage &floor = sheet("BGR");
    for (int y = 0; y < floor.height(); ++y)
        for (int x = 0; x < floor.width(); ++x)
            ASSERT_FALSE(isKey(floor.pixel(x, y))) << x << "," << y;

    const QImage &bar = sheet("SpoleH");
    bool nearGreenFound = false;
    // The flag stands in both loop conditions because one hit is enough and a break would leave
    // only the inner loop.
    for (int y = 0; y < bar.height() && !nearGreenFound; ++y)
        for (int x = 0; x < bar.width() && !nearGreenFound; ++x)
            nearGreenFound = (bar.pixel(x, y) & 0xFFFFFF) == 0x06F900;
    EXPECT_TRUE(nearGreenFound);
}

TEST_F(SheetsTest, EveryFrameHasArtOnAKeyGreenGround)
{
    for (const SheetShape &shape : kSheets) {
        // The floor has no key colour, so the corner check below would fail on it.
        if (QByteArray(shape.name) == "BGR")
            continue;
        const QImage &image = sheet(shape.name);
        for (int f = 0; f < shape.frames; ++f) {
            SCOPED_TRACE(std::string(shape.name) + " frame " + std::to_string(f));
            const int columns = shape.width / shape.frameWidth;
            // One formula serves both layouts: frame 2 of SpoleH (3 columns) starts at (1280, 0),
            // frame 2 of SpoleV (1 column) at (0, 1280).
            const QRect frame((f % columns) * shape.frameWidth, (f / columns) * shape.frameHeight,
                              shape.frameWidth, shape.frameHeight);
            int drawn = 0;
            for (int y = frame.top(); y <= frame.bottom(); ++y)
                for (int x = frame.left(); x <= frame.right(); ++x)
                    drawn += !isKey(image.pixel(x, y));
            EXPECT_TRUE(isKey(image.pixel(frame.topLeft() + QPoint(0, shape.frameHeight - 1))));
            EXPECT_GT(drawn, 100);
            // At most three quarters may be art: fewer than 3072 of the 4096 pixels in a 64 by 64
            // frame.
            EXPECT_LT(drawn, frame.width() * frame.height() * 3 / 4);
        }
    }
}

TEST_F(SheetsTest, DisksAreCentredInEveryFrame)
{
    for (const char *name : {"RedDisk", "BlueDisk"}) {
        const QImage &image = sheet(name);
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(std::string(name) + " frame " + std::to_string(f));
            // Starts null, and uniting a null rectangle with a pixel gives that pixel, so the box
            // grows to the bounds of the art. Its coordinates count from the frame's corner; 21 to
            // 43 has 32 in the middle.
            QRect box;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    if (!isKey(image.pixel(f * 64 + x, y)))
                        box |= QRect(x, y, 1, 1);
            // About 23 pixels across with (32, 32) as the middle pixel.
            EXPECT_EQ(box, QRect(21, 21, 23, 23));
        }
    }
}

TEST_F(SheetsTest, BeamsLieOnTheirRowsAndColumns)
{
    const QImage &h = sheet("SpoleH");
    const QImage &v = sheet("SpoleV");
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        // Away from the posts: rows 2 to 28 of a horizontal frame, columns 19 to
        // 21 of a vertical one, and nothing beside them.
        const int x = f * 640 + 320, y = f * 640 + 320;
        // Rows 1 and 29 must be ground, which fixes the beam's edges exactly and not just its
        // presence.
        EXPECT_TRUE(isKey(h.pixel(x, 1)));
        EXPECT_TRUE(isKey(h.pixel(x, 29)));
        for (int row = 2; row <= 28; ++row)
            EXPECT_FALSE(isKey(h.pixel(x, row))) << row;
        EXPECT_TRUE(isKey(v.pixel(18, y)));
        EXPECT_TRUE(isKey(v.pixel(22, y)));
        for (int column = 19; column <= 21; ++column)
            EXPECT_FALSE(isKey(v.pixel(column, y))) << column;
    }
    // Vertical frames 1 and 2 differ only in a few pixels of the top post.
    int differing = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 64; ++x)
            if (v.pixel(x, 640 + y) != v.pixel(x, 1280 + y)) {
                ++differing;
                // y counts from the top of each frame, so this holds the differences to the first
                // 40 rows.
                EXPECT_LT(y, 40) << x << "," << y;
            }
    // At least one difference proves that the two frames are not the same picture.
    EXPECT_GT(differing, 0);
    EXPECT_LT(differing, 100);
    // The red pulse runs left to right: reddest at the left, middle, right.
    auto redness = [&](int x) { return qRed(h.pixel(x, 15)) - qGreen(h.pixel(x, 15)); };
    // Redness is red minus green, so white scores 0 and pure red 255. It is sampled on row 15, the
    // middle of rows 2 to 28, with x offset by 640 for each frame.
    EXPECT_GT(redness(40), redness(600));
    EXPECT_GT(redness(640 + 320), redness(640 + 40));
    EXPECT_GT(redness(1280 + 600), redness(1280 + 40));
}

} // namespace
