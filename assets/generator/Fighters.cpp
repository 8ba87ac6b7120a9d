// The two fighters: armoured figures on hover bases, red seen from the front
// (it stands at the top of the arena, facing down), blue seen from behind.
#include "Sheets.h"

#include "Relief.h"
#include "Shapes.h"
#include "Sprite.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

namespace
{

constexpr int kFrame = 64;
const QColor kOutline(16, 14, 20);
const QColor kRedPlate(196, 36, 30);
const QColor kBluePlate(40, 72, 176);

enum class Arms { AtSides, Shield, DrawnIn };

struct Pose {
    Arms arms = Arms::AtSides;
    bool headless = false; // the head is gone: a dark hole with wisps at the neck
    bool wires = false;    // broken at the waist, wires showing
    bool knob = false;     // a small grey knob above the right shoulder
    QTransform upperBody;  // moves the torso, arms and head together
    QTransform base;       // tilts the hover base
};

struct Look {
    QColor plate;
    bool front = true;
};

void paint(QImage &canvas, const QTransform &t, const QPainterPath &shape, const Material &m)
{
    PaintRelief(canvas, t.map(shape), m);
}

void paintBase(QImage &canvas, const Pose &pose, const Look &look)
{
    const QTransform &t = pose.base;
    // The glow of the hover jets under the base.
    paint(canvas, t, Ellipse(QPointF(32, 57.5), 12, 3), Painted(QColor(255, 150, 60), 1.5));
    paint(canvas, t, Ellipse(QPointF(32, 54.5), 17, 5.5), Steel(105, 2.5));
    paint(canvas, t, Ellipse(QPointF(32, 53.2), 13, 3.4), Steel(150, 1.5));
    // Running lights in the team's colour along the rim.
    for (double x : {19.0, 32.0, 45.0})
        paint(canvas, t, Ellipse(QPointF(x, 56.4), 1.5, 1.0), Painted(look.plate.lighter(140), 1));
}

void paintLegs(QImage &canvas, const Pose &pose, const Look &look)
{
    // Legs stand on the base and follow its tilt.
    const QTransform &t = pose.base;
    for (double side : {-1.0, 1.0}) {
        const double x = 32 + side * 5.5;
        paint(canvas, t, Tube({QPointF(x, 38), QPointF(x + side * 0.8, 46), QPointF(x, 52)}, 6.2),
              Steel(140, 2));
        paint(canvas, t, Rounded(QRectF(x - 3.2, 43, 6.4, 4.2), 1.5), Painted(look.plate, 1.5));
        paint(canvas, t, Rounded(QRectF(x - 4, 50, 8, 3.4), 1.2), Steel(95, 1));
    }
    paint(canvas, t, Rounded(QRectF(23, 35, 18, 5.5), 2), Steel(90, 1.5));
}

void paintArms(QImage &canvas, const Pose &pose, const Look &look)
{
    const QTransform &t = pose.upperBody;
    for (double side : {-1.0, 1.0}) {
        auto at = [side](double dx, double y) { return QPointF(32 + side * dx, y); };
        QPainterPath arm, fist;
        switch (pose.arms) {
        case Arms::AtSides:
            arm = Tube({at(14.5, 24), at(16, 31), at(15.5, 38)}, 5.2);
            fist = Ellipse(at(15.5, 39.5), 3.0, 2.8);
            break;
        case Arms::Shield: // forearms come in to grip the shield's rim
            arm = Tube({at(14.5, 24), at(16, 31), at(10, 33)}, 5.2);
            fist = Ellipse(at(9.5, 32.5), 2.9, 2.9);
            break;
        case Arms::DrawnIn: // seen from behind: elbows out, hands before the chest
            arm = Tube({at(14.5, 24), at(15.5, 31), at(9.5, 33)}, 5.2);
            break;
        }
        paint(canvas, t, arm, Steel(150, 2));
        paint(canvas, t, Rounded(QRectF(at(15.5, 0).x() - 2.8, 28.5, 5.6, 3.2), 1.2),
              Painted(look.plate, 1));
        if (!fist.isEmpty())
            paint(canvas, t, fist, Steel(115, 1.5));
    }
}

void paintTorso(QImage &canvas, const Pose &pose, const Look &look)
{
    const QTransform &t = pose.upperBody;
    // Steel under-suit, then the coloured plate over the chest (or the back).
    paint(canvas, t, Rounded(QRectF(22, 19, 20, 19), 4), Steel(125, 2));
    const QPainterPath plate = Polygon({QPointF(20.5, 20), QPointF(43.5, 20), QPointF(40.5, 33),
                                        QPointF(36, 37), QPointF(28, 37), QPointF(23.5, 33)});
    paint(canvas, t, plate, Painted(look.plate, 3));
    if (look.front) {
        // A grey breast emblem: a ring with a bar, the arena's sign.
        paint(canvas, t, Ellipse(QPointF(32, 27), 4.2, 4.2), Steel(175, 1.5));
        paint(canvas, t, Ellipse(QPointF(32, 27), 1.8, 1.8), Painted(look.plate.darker(160), 1));
    } else {
        // The back: a power pack with cooling slits.
        paint(canvas, t, Rounded(QRectF(26, 21.5, 12, 12.5), 2), Steel(150, 1.5));
        for (double y : {24.5, 27.5, 30.5})
            paint(canvas, t, Rounded(QRectF(28, y, 8, 1.2), 0.5), Steel(60, 1));
    }
    // Shoulder plates.
    for (double side : {-1.0, 1.0}) {
        const QPainterPath pad = Ellipse(QPointF(32 + side * 13.5, 22.5), 6.2, 4.8);
        paint(canvas, t, pad, Painted(look.plate, 2.5));
        paint(canvas, t, Ellipse(QPointF(32 + side * 13.5, 21.6), 1.1, 1.1), Steel(190, 1));
    }
}

void paintHead(QImage &canvas, const Pose &pose, const Look &look)
{
    const QTransform &t = pose.upperBody;
    if (pose.headless) {
        // A torn collar round a dark hole, with green wisps rising from it.
        paint(canvas, t, Ellipse(QPointF(32, 18.5), 6.5, 3.2), Steel(100, 1.5));
        paint(canvas, t, Ellipse(QPointF(32, 18.3), 4.8, 2.1), Painted(QColor(20, 14, 12), 1));
        QImage wisps = BlankCanvas(kFrame, kFrame);
        QPainter painter(&wisps);
        SetUpPainter(painter);
        painter.setTransform(t);
        painter.setBrush(Qt::NoBrush);
        const QColor wispColours[] = {QColor(110, 230, 120), QColor(170, 250, 160),
                                      QColor(70, 190, 90)};
        for (int i = 0; i < 3; ++i) {
            QPainterPath wisp;
            const double x = 29 + i * 3;
            wisp.moveTo(x, 18);
            wisp.cubicTo(x - 3, 14, x + 3, 11, x - 1 + i, 7 - i);
            painter.setPen(QPen(wispColours[i], 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawPath(wisp);
        }
        painter.end();
        QPainter over(&canvas);
        over.drawImage(0, 0, wisps);
        return;
    }
    paint(canvas, t, Rounded(QRectF(28.5, 15, 7, 5), 1.5), Steel(80, 1));
    paint(canvas, t, Ellipse(QPointF(32, 12), 7.2, 7.6), Steel(165, 4));
    if (look.front) {
        // The visor band across the face, with a dark eye slit.
        QPainterPath band =
            Rounded(QRectF(24.6, 10, 14.8, 4.6), 2) & Ellipse(QPointF(32, 12), 7.2, 7.6);
        paint(canvas, t, band, Painted(look.plate, 1.5));
        paint(canvas, t, Rounded(QRectF(27, 11.6, 10, 1.4), 0.6), Painted(QColor(30, 10, 10), 1));
    } else {
        // From behind: the band wraps round the back, and a crest runs over the top.
        QPainterPath band =
            Rounded(QRectF(24.6, 12, 14.8, 3.6), 1.5) & Ellipse(QPointF(32, 12), 7.2, 7.6);
        paint(canvas, t, band, Painted(look.plate, 1.5));
        paint(canvas, t, Rounded(QRectF(31, 4.4, 2, 7.2), 1), Steel(120, 1));
    }
}

void paintWires(QImage &canvas)
{
    // Wires spilling from the broken waist.
    QImage wires = BlankCanvas(kFrame, kFrame);
    QPainter painter(&wires);
    SetUpPainter(painter);
    painter.setBrush(Qt::NoBrush);
    const QColor colours[] = {QColor(250, 210, 40),  QColor(230, 40, 40),  QColor(60, 200, 240),
                              QColor(240, 240, 240), QColor(250, 120, 20), QColor(200, 60, 220)};
    for (int i = 0; i < 6; ++i) {
        QPainterPath wire;
        const double x = 25 + i * 2.6;
        wire.moveTo(x, 37);
        wire.cubicTo(x - 2 + (i % 3), 33, x + 3 - (i % 2) * 5, 31, x + 1 - i * 0.5, 28 + (i % 3));
        painter.setPen(QPen(colours[i], 1.3, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(wire);
    }
    painter.end();
    QPainter over(&canvas);
    over.drawImage(0, 0, wires);
}

QImage fighterFrame(const Look &look, const Pose &pose)
{
    QImage canvas = BlankCanvas(kFrame, kFrame);
    paintBase(canvas, pose, look);
    paintLegs(canvas, pose, look);
    if (pose.wires) {
        paint(canvas, pose.base, Rounded(QRectF(24, 35, 16, 3.5), 1),
              Painted(QColor(30, 26, 26), 1));
        paintWires(canvas);
    }
    if (pose.arms == Arms::DrawnIn)
        paintArms(canvas, pose, look); // seen from behind the body hides the hands
    paintTorso(canvas, pose, look);
    if (pose.knob)
        paint(canvas, pose.upperBody, Ellipse(QPointF(45.5, 16.5), 2.6, 2.6), Steel(165, 1.5));
    paintHead(canvas, pose, look);
    if (pose.arms != Arms::DrawnIn)
        paintArms(canvas, pose, look);
    if (pose.arms == Arms::Shield) {
        // A dark ring round the shield keeps its rim apart from the red chest.
        const QPointF centre = pose.upperBody.map(QPointF(32.5, 30.5));
        PaintRelief(canvas, Circle(centre, 11.3), Painted(QColor(30, 24, 28), 1));
        PaintDisk(canvas, centre, 10.3, look.plate.lighter(115), 0.25, -140);
        // The fists grip the rim at either side.
        for (double side : {-1.0, 1.0})
            paint(canvas, pose.upperBody, Ellipse(QPointF(32.5 + side * 10.4, 31.5), 2.7, 2.9),
                  Steel(125, 1.5));
    }
    return Keyed(canvas, &kOutline);
}

QTransform turned(QPointF pivot, double degrees, QPointF shift = {})
{
    QTransform t;
    t.translate(pivot.x() + shift.x(), pivot.y() + shift.y());
    t.rotate(degrees);
    t.translate(-pivot.x(), -pivot.y());
    return t;
}

QImage sheetOf(const QImage frames[3])
{
    QImage sheet(3 * kFrame, kFrame, QImage::Format_RGB32);
    for (int f = 0; f < 3; ++f)
        PlaceFrame(sheet, frames[f], f * kFrame, 0);
    return sheet;
}

} // namespace

QImage RedFighterSheet()
{
    const Look look{kRedPlate, true};
    Pose guard;
    guard.arms = Arms::Shield;
    Pose thrown;
    Pose wrecked;
    wrecked.headless = true;
    wrecked.base = turned(QPointF(32, 54), 9, QPointF(0, 1));
    // The body slumps sideways over its legs.
    wrecked.upperBody = turned(QPointF(32, 38), 34, QPointF(3, 3));
    const QImage frames[3] = {fighterFrame(look, guard), fighterFrame(look, thrown),
                              fighterFrame(look, wrecked)};
    return sheetOf(frames);
}

QImage BlueFighterSheet()
{
    const Look look{kBluePlate, false};
    Pose standing;
    standing.arms = Arms::DrawnIn;
    Pose thrown = standing;
    thrown.knob = true;
    Pose broken = standing;
    broken.wires = true;
    broken.base = turned(QPointF(32, 54), -11, QPointF(0, 0));
    // Broken at the waist: the upper body hangs askew, lifted off the legs.
    broken.upperBody = turned(QPointF(32, 36), -24, QPointF(-4, -5));
    const QImage frames[3] = {fighterFrame(look, standing), fighterFrame(look, thrown),
                              fighterFrame(look, broken)};
    return sheetOf(frames);
}
