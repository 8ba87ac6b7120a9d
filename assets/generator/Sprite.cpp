/*
 * Reduces drawings with soft edges to opaque or key-green pixels, and copies finished frames into
 * a sheet.
 */
#include "Sprite.h"

#include <QPainter>

QImage Keyed(const QImage &canvas, const QColor *outline)
{
    const QImage source = canvas.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_RGB32);
    auto solid = [&](int x, int y) {
        // Neighbours beyond the border count as empty, and the range test keeps pixel() from being
        // asked for them.
        return x >= 0 && y >= 0 && x < source.width() && y < source.height() &&
               qAlpha(source.pixel(x, y)) >= 128;
    };
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            QRgb pixel = kKeyGreen;
            if (solid(x, y)) {
                // Full alpha is set first, because kKeyGreen carries it and the comparison covers
                // all four bytes.
                pixel = source.pixel(x, y) | 0xFF000000;
                if (pixel == kKeyGreen) // a drawn pixel must never vanish
                    pixel = qRgb(0, 254, 0);
            } else if (outline &&
                       (solid(x - 1, y) || solid(x + 1, y) || solid(x, y - 1) || solid(x, y + 1))) {
                pixel = outline->rgb();
            }
            out.setPixel(x, y, pixel);
        }
    return out;
}

void PlaceFrame(QImage &sheet, const QImage &frame, int x, int y)
{
    QPainter painter(&sheet);
    // Source mode replaces the sheet's pixels, so their earlier content has no effect.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(x, y, frame);
}
