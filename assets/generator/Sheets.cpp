#include "Sheets.h"

#include "Output.h"
#include "Relief.h"
#include "Shapes.h"
#include "Sprite.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace
{

constexpr int kFrame = 64;
const QColor kOutline(16, 14, 20);

QColor mixed(QColor a, QColor b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)),
                  int(std::lround(a.green() + (b.green() - a.green()) * t)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

// A soft bright spot, for glints and glows.
void glow(QImage &canvas, QPointF centre, double radius, QColor colour, double strength)
{
    const int x0 = int(std::floor(centre.x() - radius)), x1 = int(std::ceil(centre.x() + radius));
    const int y0 = int(std::floor(centre.y() - radius)), y1 = int(std::ceil(centre.y() + radius));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height())
                continue;
            if (qAlpha(canvas.pixel(x, y)) == 0)
                continue; // glints only light what is there
            const double d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) / radius;
            if (d < 1)
                Blend(canvas, x, y, colour, strength * (1 - d) * (1 - d));
        }
}

} // namespace

void PaintDisk(QImage &canvas, QPointF centre, double radius, QColor rim, double turn,
               double glintAngle)
{
    // Rim, a grey face with a sunk ring, a raised hub and six notches that turn.
    PaintRelief(canvas, Circle(centre, radius), Painted(rim, radius * 0.28));
    PaintRelief(canvas, Circle(centre, radius * 0.66), Steel(165, radius * 0.2));
    QPainterPath groove = Circle(centre, radius * 0.5) - Circle(centre, radius * 0.4);
    PaintRelief(canvas, groove, Steel(95, 1));
    PaintRelief(canvas, Circle(centre, radius * 0.26), Steel(190, radius * 0.2));
    for (int i = 0; i < 6; ++i) {
        const double a = qDegreesToRadians((i + turn) * 60.0);
        const QPointF dir(std::cos(a), std::sin(a));
        PaintRelief(canvas, Circle(centre + dir * radius * 0.84, radius * 0.13),
                    Painted(rim.darker(260), 1));
    }
    const double g = qDegreesToRadians(glintAngle);
    glow(canvas, centre + QPointF(std::cos(g), std::sin(g)) * radius * 0.82, radius * 0.45,
         QColor(255, 245, 235), 0.95);
}

QImage DiskSheet(QColor rim)
{
    QImage sheet(3 * kFrame, kFrame, QImage::Format_RGB32);
    for (int f = 0; f < 3; ++f) {
        QImage canvas = BlankCanvas(kFrame, kFrame);
        // 21 pixels of disk and its outline make 23 across, pixels 21 to 43.
        PaintDisk(canvas, QPointF(32.5, 32.5), 10.5, rim, f / 3.0, -150.0 + f * 120.0);
        PlaceFrame(sheet, Keyed(canvas, &kOutline), f * kFrame, 0);
    }
    return sheet;
}

namespace
{

// The colour of a force-field beam at `t` (0 at the pulse, 1 furthest from it):
// from hot red to a green that stays just short of the see-through green.
QColor beamColour(double t, double core)
{
    const QColor hot(255, 36, 12), cool(6, 249, 0);
    QColor c = mixed(hot, cool, t);
    return QColor(int(c.red() * core), int(c.green() * core), int(c.blue() * core));
}

// Brightness across the beam: full in the core, dimmer towards its edges.
double beamCore(int row, int thickness)
{
    if (thickness <= 3)
        return row == 1 ? 1.0 : 0.78;
    const double u = (row + 0.5) / thickness * 2 - 1; // -1..1
    return 1.0 - 0.42 * u * u * u * u;
}

// Where the red lies along the beam in each frame: left, middle, right.
double pulseDistance(double along, int frame, double length)
{
    const double pulse = frame == 0 ? 0.0 : frame == 1 ? 0.5 : 1.0;
    // The far stretch of each side is the beam's plain green end.
    const double reach = (frame == 1 ? 0.5 : 1.0) * 0.8;
    return std::min(1.0, std::abs(along / length - pulse) / reach);
}

// A post: a steel ball with a collar, on a pedestal, in the frame's own
// coordinates.
void paintPost(QImage &canvas, QPointF ball, double radius, QRectF pedestal, bool lamp)
{
    PaintRelief(canvas, Rounded(pedestal, 3), Steel(120, 2));
    const QRectF collar(ball.x() - radius * 0.7, ball.y() + radius * 0.55, radius * 1.4,
                        radius * 0.6);
    PaintRelief(canvas, Rounded(collar, 2), Steel(90, 1));
    PaintRelief(canvas, Circle(ball, radius), Steel(175, radius * 0.55));
    if (lamp) // a small lamp that blinks on the top post
        PaintRelief(canvas, Circle(ball, radius * 0.3), Painted(QColor(255, 210, 60), 1));
}

} // namespace

QImage HorizontalBarSheet()
{
    constexpr int kLength = 640, kTop = 2, kThickness = 27;
    QImage sheet(3 * kLength, kFrame, QImage::Format_RGB32);
    for (int f = 0; f < 3; ++f) {
        QImage canvas = BlankCanvas(kLength, kFrame);
        for (double cx : {18.0, kLength - 18.0})
            paintPost(canvas, QPointF(cx, 15.5), 13, QRectF(cx - 9, 24, 18, 20), false);
        QImage frame = Keyed(canvas, &kOutline);
        for (int x = 0; x < kLength; ++x)
            for (int r = 0; r < kThickness; ++r) {
                if (x < 18 || x >= kLength - 18 || frame.pixel(x, kTop + r) != kKeyGreen)
                    continue; // the beam runs between the posts, behind them
                const double t = pulseDistance(x + 0.5, f, kLength);
                // Faint ripples that travel with the pulse keep the beam alive.
                const double ripple = 0.94 + 0.06 * std::sin((x - f * 60) * 0.21 + r * 0.6);
                const double core = beamCore(r, kThickness) * (t >= 1.0 ? 1.0 : ripple);
                frame.setPixel(x, kTop + r, beamColour(t, core).rgb());
            }
        PlaceFrame(sheet, frame, f * kLength, 0);
    }
    return sheet;
}

QImage VerticalBarSheet()
{
    constexpr int kLength = 640, kLeft = 19, kThickness = 3;
    QImage sheet(kFrame, 3 * kLength, QImage::Format_RGB32);
    for (int f = 0; f < 3; ++f) {
        QImage canvas = BlankCanvas(kFrame, kLength);
        paintPost(canvas, QPointF(20.5, 18), 13, QRectF(11.5, 2, 18, 10), f == 2);
        paintPost(canvas, QPointF(20.5, kLength - 20), 13, QRectF(11.5, kLength - 12, 18, 10),
                  false);
        QImage frame = Keyed(canvas, &kOutline);
        // Frames 1 and 2 both carry the red in the middle; the lamp on the top
        // post tells them apart.
        const int pulseFrame = f == 0 ? 0 : 1;
        for (int y = 0; y < kLength; ++y)
            for (int c = 0; c < kThickness; ++c) {
                if (y < 18 || y >= kLength - 20 || frame.pixel(kLeft + c, y) != kKeyGreen)
                    continue;
                const double t = pulseDistance(y + 0.5, pulseFrame, kLength);
                frame.setPixel(kLeft + c, y, beamColour(t, beamCore(c, kThickness)).rgb());
            }
        PlaceFrame(sheet, frame, 0, f * kLength);
    }
    return sheet;
}

QImage FloorTile()
{
    constexpr int kSize = 128;
    QImage canvas = BlankCanvas(kSize, kSize);
    QPainterPath plate;
    plate.addRect(QRectF(0, 0, kSize, kSize));
    Material blueSteel = Steel(0, 3);
    blueSteel.colour = QColor(60, 86, 118);
    blueSteel.shine = 0.15;
    blueSteel.brushed = 0.22;
    PaintRelief(canvas, plate, blueSteel);
    // Darker towards the tile's edges, so the tiles read as separate plates.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double u = (x + 0.5) / kSize * 2 - 1, v = (y + 0.5) / kSize * 2 - 1;
            const double shade = 1.0 - 0.42 * std::pow(std::max(std::abs(u), std::abs(v)), 3.0);
            const QRgb p = canvas.pixel(x, y);
            canvas.setPixel(
                x, y, qRgb(int(qRed(p) * shade), int(qGreen(p) * shade), int(qBlue(p) * shade)));
        }
    // Two raised grooves from corner to corner.
    QPainterPathStroker stroker;
    stroker.setWidth(6);
    stroker.setCapStyle(Qt::FlatCap);
    QPainterPath cross;
    cross.moveTo(-4, -4);
    cross.lineTo(kSize + 4, kSize + 4);
    cross.moveTo(kSize + 4, -4);
    cross.lineTo(-4, kSize + 4);
    const QPainterPath ridges = stroker.createStroke(cross).simplified();
    PaintShadow(canvas, ridges, QPointF(1.5, 1.5), 1.5, 0.5);
    Material ridge = Steel(0, 2);
    ridge.colour = QColor(86, 112, 144);
    ridge.shine = 0.35;
    PaintRelief(canvas, ridges, ridge);
    // Rivets halfway along each edge hold the plate down.
    for (QPointF at : {QPointF(64, 7), QPointF(64, 121), QPointF(7, 64), QPointF(121, 64)})
        PaintRivet(canvas, at, 2.6, 130);
    // The small black cross at the centre.
    QPainter painter(&canvas);
    SetUpPainter(painter);
    painter.setPen(QPen(QColor(8, 8, 12), 2.2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(64, 58.5), QPointF(64, 69.5));
    painter.drawLine(QPointF(58.5, 64), QPointF(69.5, 64));
    painter.end();
    return canvas.convertToFormat(QImage::Format_RGB32);
}

QImage BloodSplash()
{
    QImage canvas = BlankCanvas(kFrame, kFrame);
    Random random(0x0B100Du);
    // Bright red, dark red and, more rarely, a pinkish red.
    const QColor shades[] = {QColor(230, 20, 24), QColor(230, 20, 24), QColor(120, 6, 10),
                             QColor(120, 6, 10), QColor(214, 88, 104)};
    QPainter painter(&canvas);
    SetUpPainter(painter);
    painter.setPen(Qt::NoPen);
    // Speckles fall off with distance from the centre: many near, few far.
    for (int i = 0; i < 420; ++i) {
        const double distance = 27.0 * std::pow(random.Unit(), 1.8);
        const double angle = random.Range(0, 2 * M_PI);
        const QPointF at(32 + std::cos(angle) * distance, 32 + std::sin(angle) * distance);
        const double size = random.Range(0.6, 2.4) * (1.2 - distance / 34.0);
        painter.setBrush(shades[random.Below(5)]);
        painter.drawEllipse(at, size, size * random.Range(0.7, 1.2));
    }
    // A few drops flung out along streaks.
    for (int i = 0; i < 9; ++i) {
        const double angle = random.Range(0, 2 * M_PI);
        const QPointF dir(std::cos(angle), std::sin(angle));
        for (double d = 8; d < 28; d += random.Range(2.5, 5)) {
            painter.setBrush(shades[random.Below(4)]);
            painter.drawEllipse(QPointF(32, 32) + dir * d, 1.1, 1.1);
        }
    }
    painter.end();
    return Keyed(canvas);
}
