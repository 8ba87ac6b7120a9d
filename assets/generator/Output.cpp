/*
 * Creates the output folders and writes the generator's files into them, throwing
 * std::runtime_error on a failed step so that no caller has to check a result. Pictures pass
 * through a fixed resolution and an encoder, then go to Preview, which does nothing when no
 * preview folder was given. The byte helpers append integers in a chosen byte order, whatever the
 * machine's own. The random numbers all derive from one 32-bit state, so the order of the draws
 * decides the values as much as the seed does.
 */
#include "Output.h"

#include "platform/TPictureCollection.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <stdexcept>

Output::Output(QString dir, QString previewDir)
    : dir_(std::move(dir)), previewDir_(std::move(previewDir))
{
    // mkpath also makes missing parent folders and succeeds when the folder already exists, so
    // repeated runs work.
    if (!QDir().mkpath(dir_))
        throw std::runtime_error("cannot make " + dir_.toStdString());
    if (!previewDir_.isEmpty() && !QDir().mkpath(previewDir_))
        throw std::runtime_error("cannot make " + previewDir_.toStdString());
}

void Output::WriteBytes(const QString &name, const QByteArray &bytes) const
{
    QFile file(dir_ + '/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
}

namespace
{

// The stored resolution is fixed at 96 dpi, so that the files never depend on
// the screen of the machine that builds them.
QImage atFixedResolution(QImage image)
{
    // 96 dots per inch over 0.0254 metres per inch is 3779.5, rounded up to a whole number.
    constexpr int kDotsPerMeter = 3780;
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
}

} // namespace

void Output::WritePicture(const QString &name, const QImage &image) const
{
    // The picture keeps the look of a JPEG at quality 94 (its soft edges), and is
    // stored as the pixels a JPEG reader gives back, so the program's start decodes
    // nothing. The JPEG itself is written beside it for the tests to compare.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(94);
    writer.setOptimizedWrite(true);
    if (!writer.write(atFixedResolution(image.convertToFormat(QImage::Format_RGB32))))
        throw std::runtime_error("cannot write " + name.toStdString() + ": " +
                                 writer.errorString().toStdString());
    // Decoding the very bytes that are saved below keeps the .dib and the .jpg in step pixel for
    // pixel.
    const QImage decoded = QImage::fromData(jpeg, "jpeg");
    if (decoded.isNull())
        throw std::runtime_error("cannot read back " + name.toStdString());
    WriteBytes(name + ".jpg", jpeg);
    WriteBytes(name + ".dib", TDIB::Write(decoded.convertToFormat(QImage::Format_RGB32), 24));
    // The preview shows the drawing before JPEG compression, not the decoded pixels.
    Preview(name, image);
}

void Output::WritePng(const QString &name, const QImage &image) const
{
    QImageWriter writer(dir_ + '/' + name, "png");
    if (!writer.write(atFixedResolution(image)))
        throw std::runtime_error("cannot write " + name.toStdString() + ": " +
                                 writer.errorString().toStdString());
    Preview(name, image);
}

void Output::Preview(const QString &name, const QImage &image) const
{
    if (previewDir_.isEmpty())
        return;
    // Only the text before the first dot is kept, so names that differ only after it share one
    // preview file.
    const QString base = name.section('.', 0, 0);
    if (!image.save(previewDir_ + '/' + base + ".png", "png"))
        throw std::runtime_error("cannot write preview of " + name.toStdString());
}

void AppendLe16(QByteArray &out, uint16_t value)
{
    out.append(char(value & 0xFF)).append(char(value >> 8));
}

void AppendLe32(QByteArray &out, uint32_t value)
{
    // Low half first: 0x12345678 is appended as 78 56 34 12.
    AppendLe16(out, uint16_t(value & 0xFFFF));
    AppendLe16(out, uint16_t(value >> 16));
}

void AppendBe16(QByteArray &out, uint16_t value)
{
    out.append(char(value >> 8)).append(char(value & 0xFF));
}

void AppendBe32(QByteArray &out, uint32_t value)
{
    // High half first: 0x12345678 is appended as 12 34 56 78.
    AppendBe16(out, uint16_t(value >> 16));
    AppendBe16(out, uint16_t(value & 0xFFFF));
}

uint32_t Random::Next()
{
    // These shifts turn a zero state into zero again for ever, which is why the constructor
    // replaces a zero seed.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

double Random::Unit()
{
    // The top 24 bits divided by 2^24 are exact in a double and stay below 1.
    return (Next() >> 8) / double(1u << 24);
}

double Random::Range(double low, double high)
{
    return low + (high - low) * Unit();
}

int Random::Below(int n)
{
    // Truncation keeps the result under n: with n = 10, a draw of 0.37 gives 3 and 0.999 gives 9.
    return int(Unit() * n);
}
