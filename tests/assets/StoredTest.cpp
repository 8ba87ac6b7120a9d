// The key table, the window's pictures and icon, the music file, and that the
// generator makes the same bytes every time.
#include "assets/Catalogue.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>

namespace
{

// Checks the stored key table, pictures, icon and music against fixed expectations, and the
// generator against its own earlier output. Some tests go through the catalogue's functions,
// others read the raw files, either from the resources or from the build's generated directory,
// and two compare both routes pixel by pixel. The music goes through a small MIDI parser that
// throws at the first structural error and otherwise returns a summary for the test to judge.
// Image plugins stay loaded in the process, so the icon's plugin test depends on what ran before
// it.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The path is joined at compile time, so the build must define KRUG_BINARY_DIR as a string
// literal.
const QString kGenerated = QStringLiteral(KRUG_BINARY_DIR "/generated");

TEST(StoredTest, KeyTableBindsThePlayersKeys)
{
    const QByteArray table = StoredKeyTable();
    // 36 states with 3 slots of 4 bytes each.
    ASSERT_EQ(table.size(), 432);
    // Maps a state to its key codes in slot order. States 13 to 35 are left out and must be empty
    // in the table.
    const std::map<int, std::vector<qint32>> bound = {
        {0, {0x57}},  {1, {0x53}},  {2, {0x41}}, {3, {0x44}}, {4, {0x5A, 0x20}},
        {5, {0x51}},  {6, {0x45}},  {7, {0x25}}, {8, {0x27}}, {9, {0x65}},
        {10, {0x64}}, {11, {0x66}}, {12, {0x71}}};
    for (int state = 0; state < 36; ++state)
        for (int slot = 0; slot < 3; ++slot) {
            // Slots of one state lie side by side: state 4, slot 1 is at byte (4 * 3 + 1) * 4 = 52
            // and must hold 0x20.
            const auto *at =
                reinterpret_cast<const uchar *>(table.constData()) + (state * 3 + slot) * 4;
            const auto it = bound.find(state);
            // A state without an entry, or a slot past its last key, must hold 0; state 4 has two
            // keys, so its slot 2 is 0.
            const qint32 expected =
                it != bound.end() && slot < int(it->second.size()) ? it->second[size_t(slot)] : 0;
            EXPECT_EQ(qFromLittleEndian<qint32>(at), expected) << state << "/" << slot;
        }
}

TEST(StoredTest, PicturesHaveTheirSizes)
{
    const std::pair<const char *, QSize> pictures[] = {{"imRed", {128, 128}},
                                                       {"imBlue", {128, 128}},
                                                       {"imLogo", {768, 640}},
                                                       {"Image1", {281, 206}}};
    for (const auto &[name, size] : pictures)
        EXPECT_EQ(StoredPicture(name).size(), size) << name;
    // An unknown name must raise an error rather than yield an empty picture.
    EXPECT_THROW(StoredPicture("imGreen"), EPictureCollectionError);
}

// The pictures keep a JPEG's look but are stored as its pixels: each one is, pixel
// for pixel, the JPEG the generator wrote beside it as a JPEG reader shows it.
TEST(StoredTest, PicturesAreTheirJpegsPixels)
{
    for (const char *name : {"imRed", "imBlue", "imLogo", "Image1"}) {
        SCOPED_TRACE(name);
        // Both sides are brought to RGB32, so that the comparison sees colours and not differences
        // in pixel format.
        const QImage jpeg = QImage::fromData(fileBytes(kGenerated + '/' + name + ".jpg"), "jpeg")
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(jpeg.isNull());
        const QImage stored = StoredPicture(name).toImage().convertToFormat(QImage::Format_RGB32);
        // The loops index both images by the JPEG's coordinates, so unequal sizes must end the
        // test here.
        ASSERT_EQ(stored.size(), jpeg.size());
        // Counting gives one failure with a number instead of up to 768 * 640 separate ones.
        int differing = 0;
        for (int y = 0; y < jpeg.height(); ++y)
            for (int x = 0; x < jpeg.width(); ++x)
                differing += stored.pixel(x, y) != jpeg.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(StoredTest, LogoFramesOpenWhiteUnderTheMenuButtons)
{
    // The picture lies at (13, -24) in the menu panel; the four buttons there.
    const QImage logo = StoredPicture("imLogo").toImage();
    const QRect buttons[] = {
        {218, 240, 335, 81}, {218, 336, 335, 81}, {218, 432, 335, 81}, {218, 527, 335, 82}};
    for (const QRect &button : buttons) {
        // From panel to picture coordinates: subtracting the picture's place (13, -24) moves the
        // first button from (218, 240) to (205, 264).
        const QRect opening = button.translated(-13, 24);
        SCOPED_TRACE(opening.top());
        // Inside (less a pixel or two of JPEG blur at the edge): white.
        const QRect inside = opening.adjusted(2, 2, -2, -2);
        // Only the darkest pixel is kept, so a single dark spot anywhere inside the opening fails
        // the check.
        int darkest = 255;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                darkest = std::min(darkest, qGray(logo.pixel(x, y)));
        EXPECT_GE(darkest, 235);
        // Just outside, on every side: the steel frame, not white.
        for (QPoint p : {QPoint(opening.center().x(), opening.top() - 4),
                         QPoint(opening.center().x(), opening.bottom() + 4),
                         QPoint(opening.left() - 6, opening.center().y()),
                         QPoint(opening.right() + 6, opening.center().y())})
            EXPECT_LT(qGray(logo.pixel(p)), 230) << p.x() << "," << p.y();
    }
}

TEST(StoredTest, IconIsSixteenColoursOnATransparentGround)
{
    const QIcon icon = StoredIcon();
    ASSERT_FALSE(icon.isNull());
    // The PNG is read directly because its colour table is wanted, which a QIcon does not offer.
    QFile file(":/assets/icon.png");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QImage image = QImage::fromData(file.readAll(), "PNG");
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_LE(image.colorCount(), 16);
    // colorCount() is 0 for an image without a colour table, so the distinct pixel values are
    // counted as well. They include alpha, which makes the transparent ground one of the sixteen.
    QSet<QRgb> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            colours.insert(image.pixel(x, y));
    EXPECT_LE(colours.size(), 16);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(16, 16)), 255); // the letter's upright crosses the middle row
}

// The image plugins a process has loaded, by their files.
QStringList loadedImagePlugins()
{
    // Linux lists the files mapped into the process here, loaded libraries among them.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    // A library is usually mapped in several pieces, so its path can appear more than once; the
    // callers only ask whether the list is empty.
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            plugins << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
    return plugins;
}

TEST(StoredTest, IconIsReadWithoutLoadingAnImagePlugin)
{
    // A plugin loaded by an earlier test, such as the one decoding JPEGs, would be blamed on the
    // icon. The test therefore tells something only in a process that has loaded none yet.
    if (!loadedImagePlugins().isEmpty())
        GTEST_SKIP() << "an image plugin was loaded before this test";
    const QImage icon = StoredIcon().pixmap(32, 32).toImage();
    // Must come before the comparison below, whose ordinary image reader may itself load plugins.
    EXPECT_EQ(loadedImagePlugins(), QStringList()) << "the start would load them too";
    // The same pixels as the image reader's usual way, which asks every plugin.
    EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32),
              QImage::fromData(fileBytes(":/assets/icon.png"), "PNG")
                  .convertToFormat(QImage::Format_ARGB32));
}

// A Standard MIDI File reader just strict enough to show the file is sound:
// every chunk length, every event and every track's end mark.
struct MidiSummary {
    int format = -1, tracks = 0, division = 0;
    long long longestTicks = 0;
    // The MIDI default of 120 beats a minute, in force when the file sets no tempo.
    int microsPerBeat = 500000;
    int drumNotes = 0;
    // Counted from 0 as in the file, so channel 10 is stored as 9.
    std::set<int> channels;
};

MidiSummary readMidi(const QByteArray &file)
{
    MidiSummary summary;
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    const qsizetype size = file.size();
    // Neither reader checks bounds; each call comes after a test that enough bytes are left.
    auto be32 = [&](qsizetype at) { return qFromBigEndian<quint32>(data + at); };
    auto be16 = [&](qsizetype at) { return qFromBigEndian<quint16>(data + at); };
    if (size < 14 || file.left(4) != "MThd" || be32(4) != 6)
        throw std::runtime_error("no MThd header");
    summary.format = be16(8);
    const int declared = be16(10);
    summary.division = be16(12);
    // The first track follows the 8-byte chunk head and 6 bytes of header data.
    qsizetype at = 14;
    while (at < size) {
        if (size - at < 8 || file.mid(at, 4) != "MTrk")
            throw std::runtime_error("bad chunk");
        const qsizetype end = at + 8 + be32(at + 4);
        if (end > size)
            throw std::runtime_error("chunk runs past the file");
        qsizetype p = at + 8;
        long long ticks = 0;
        uchar status = 0;
        bool ended = false;
        // Reads a variable-length number, 7 bits a byte with the top bit meaning that more follow,
        // and moves p past it. 0x81 0x48 gives 1 * 128 + 72 = 200. A fourth byte that still asks
        // for more is an error.
        auto varLength = [&]() {
            quint32 value = 0;
            for (int i = 0; i < 4; ++i) {
                if (p >= end)
                    throw std::runtime_error("truncated length");
                const uchar b = data[p++];
                value = (value << 7) | (b & 0x7F);
                if (!(b & 0x80))
                    return value;
            }
            throw std::runtime_error("length too long");
        };
        while (p < end && !ended) {
            ticks += varLength();
            if (p >= end)
                throw std::runtime_error("truncated event");
            // Running status: a byte without its top bit is already data, so the previous status
            // stays in force and p does not move.
            if (data[p] & 0x80)
                status = data[p++];
            if (status == 0xFF) {
                const uchar type = data[p++];
                const quint32 length = varLength();
                // Tempo is three bytes, high one first: 07 A1 20 is 500000 microseconds a beat. A
                // later tempo event replaces an earlier one.
                if (type == 0x51 && length == 3)
                    summary.microsPerBeat = (data[p] << 16) | (data[p + 1] << 8) | data[p + 2];
                ended = type == 0x2F;
                p += length;
            } else if (status == 0xF0 || status == 0xF7) {
                // varLength() moves p itself. Since C++17 the right side is evaluated first, so
                // the length is added to the p that already stands behind the number.
                p += varLength();
            } else if (status >= 0x80) {
                const int kind = status >> 4, channel = status & 0x0F;
                summary.channels.insert(channel);
                // A note-on with velocity 0 means note-off, so it does not count as a drum note.
                if (kind == 0x9 && channel == 9 && data[p + 1] > 0)
                    ++summary.drumNotes;
                // Program change (0xC) and channel pressure (0xD) carry one data byte, the other
                // channel messages two.
                p += (kind == 0xC || kind == 0xD) ? 1 : 2;
            } else {
                throw std::runtime_error("data byte without status");
            }
        }
        // Catches a missing end mark, bytes after the mark, and an event whose length carried p
        // beyond the chunk.
        if (!ended || p != end)
            throw std::runtime_error("track does not end with its end mark");
        // Tracks of a format 1 file sound together, so the longest one gives the length of the
        // piece, not their sum.
        summary.longestTicks = std::max(summary.longestTicks, ticks);
        ++summary.tracks;
        at = end;
    }
    if (summary.tracks != declared)
        throw std::runtime_error("track count differs from the header");
    return summary;
}

TEST(StoredTest, MusicIsAStandardMidiFileOfAFewMinutes)
{
    MidiSummary music;
    ASSERT_NO_THROW(music = readMidi(fileBytes(kGenerated + "/Angel.mid")));
    EXPECT_EQ(music.format, 1);
    EXPECT_GE(music.tracks, 4);
    EXPECT_GT(music.drumNotes, 100); // drums on channel 10
    EXPECT_GE(music.channels.size(), 4u);
    // Ticks over division give beats: 115200 ticks at 480 a beat are 240 beats, or 120 seconds at
    // 500000 microseconds each. One tempo is taken for the whole piece.
    const double seconds = double(music.longestTicks) / music.division * music.microsPerBeat / 1e6;
    EXPECT_GT(seconds, 120);
    EXPECT_LT(seconds, 360);
}

TEST(StoredTest, GeneratorMakesTheSameBytesEveryTime)
{
    QTemporaryDir again;
    ASSERT_TRUE(again.isValid());
    QProcess generator;
    // Starts from the inherited environment, so that only the variables set below differ for the
    // generator.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Another screen, clock zone and locale than the build's must not matter.
    environment.insert("QT_FONT_DPI", "150");
    environment.insert("QT_SCALE_FACTOR", "2");
    environment.insert("TZ", "Asia/Tokyo");
    environment.insert("LC_ALL", "C");
    // Under AddressSanitizer a leak report at exit would turn the exit code checked below into a
    // failure.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    generator.setProcessEnvironment(environment);
    generator.start(KRUG_BINARY_DIR "/assets/assets_generator", {again.path()});
    // Allows ten minutes; false also covers a generator that could not be started.
    ASSERT_TRUE(generator.waitForFinished(600000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    const QStringList made = QDir(kGenerated).entryList(QDir::Files);
    // Without a minimum, an empty directory would let the loop below pass with nothing compared.
    ASSERT_GE(made.size(), 20);
    for (const QString &name : made)
        EXPECT_EQ(fileBytes(again.filePath(name)), fileBytes(kGenerated + "/" + name))
            << name.toStdString();
}

} // namespace
