#pragma once
// Turning a drawing into a sheet frame: the game draws every pixel of a frame
// opaque except the key colour, pure green, so edges are decided here, once.
#include <QColor>
#include <QImage>

constexpr QRgb kKeyGreen = 0xFF00FF00;

// Pixels at least half covered become opaque; the rest become key green. With an
// outline colour, every key pixel touching the figure becomes that colour, the
// crisp dark edge that keeps a sprite readable on any floor.
QImage Keyed(const QImage &canvas, const QColor *outline = nullptr);
// Copies `frame` into `sheet` at (x, y).
void PlaceFrame(QImage &sheet, const QImage &frame, int x, int y);
