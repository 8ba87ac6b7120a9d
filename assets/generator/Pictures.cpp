#include "Pictures.h"

#include "BlockLetters.h"
#include "Output.h"
#include "Relief.h"
#include "Shapes.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace
{

QImage blackCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0));
    return image;
}

// A plate of riveted steel: `outer` less `hole`, rivets spaced along its middle.
void paintRivetedFrame(QImage &canvas, QRectF outer, QRectF hole, double rivetRadius,
                       double spacing)
{
    QPainterPath frame;
    frame.addRect(outer);
    QPainterPath opening;
    opening.addRect(hole);
    frame = frame.subtracted(opening);
    PaintShadow(canvas, frame, QPointF(3, 4), 4, 0.7);
    PaintRelief(canvas, frame, Steel(150, 3));
    // Rivets run round the frame halfway between its outer and inner edges.
    const QRectF path((outer.left() + hole.left()) / 2, (outer.top() + hole.top()) / 2,
                      (outer.right() + hole.right()) / 2 - (outer.left() + hole.left()) / 2,
                      (outer.bottom() + hole.bottom()) / 2 - (outer.top() + hole.top()) / 2);
    auto row = [&](QPointF from, QPointF to) {
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        const int count = std::max(1, int(length / spacing));
        for (int i = 0; i < count; ++i)
            PaintRivet(canvas, from + (to - from) * (double(i) / count), rivetRadius);
    };
    row(path.topLeft(), path.topRight());
    row(path.topRight(), path.bottomRight());
    row(path.bottomRight(), path.bottomLeft());
    row(path.bottomLeft(), path.topLeft());
}

// A round shield: steel face, a rim of the team's colour, a boss in the middle.
void paintShield(QImage &canvas, QPointF centre, double radius, QColor team)
{
    PaintShadow(canvas, Ellipse(centre, radius, radius), QPointF(4, 5), 5, 0.6);
    PaintRelief(canvas, Ellipse(centre, radius, radius), Painted(team, radius * 0.16));
    PaintRelief(canvas, Ellipse(centre, radius * 0.8, radius * 0.8), Steel(160, radius * 0.18));
    PaintRelief(canvas, Ellipse(centre, radius * 0.3, radius * 0.3), Steel(180, radius * 0.14));
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        PaintRivet(canvas, centre + QPointF(std::cos(a), std::sin(a)) * radius * 0.9,
                   radius * 0.05);
    }
}

// A full-length armoured fighter, drawn in a box 100 wide and 220 tall that
// `place` maps onto the canvas. The shield is held on the side `shieldSide`
// (-1 left, +1 right), or not at all when 0.
void paintKnight(QImage &canvas, const QTransform &place, QColor team, int shieldSide)
{
    const double scale = std::sqrt(std::abs(place.determinant()));
    // Each part gets a thin dark seam round it, so overlapping plates read apart.
    auto part = [&](const QPainterPath &shape, Material m) {
        m.bevel *= scale;
        const QPainterPath placed = place.map(shape);
        PaintShadow(canvas, placed, QPointF(0, 0), 1.2 * scale, 0.9);
        PaintRelief(canvas, placed, m);
    };
    auto rivet = [&](QPointF at, double r) { PaintRivet(canvas, place.map(at), r * scale); };
    const Material plate = Steel(150, 4);
    const Material dark = Steel(95, 2);
    const Material colour = Painted(team, 4);

    PaintShadow(canvas, place.map(Ellipse(QPointF(50, 212), 36, 6)), QPointF(0, 0), 6 * scale, 0.5);
    // Legs, boots and knees.
    for (double side : {-1.0, 1.0}) {
        const double x = 50 + side * 11;
        part(Tube({QPointF(x, 120), QPointF(x + side * 1.5, 160)}, 19), plate);
        part(Tube({QPointF(x + side * 1.5, 160), QPointF(x + side * 2, 196)}, 17), plate);
        part(Tube({QPointF(x + side * 1.5, 168), QPointF(x + side * 2, 190)}, 11), Steel(170, 2));
        part(Rounded(QRectF(x + side * 2 - 12, 194, 24, 16), 6), dark);
        part(Ellipse(QPointF(x + side * 1.5, 160), 9, 8), colour);
        rivet(QPointF(x + side * 1.5, 160), 1.6);
    }
    // Skirt plates and belt.
    part(Polygon({QPointF(31, 112), QPointF(69, 112), QPointF(74, 132), QPointF(26, 132)}), plate);
    part(Rounded(QRectF(30, 104, 40, 10), 3), dark);
    part(Rounded(QRectF(45, 104.5, 10, 9), 2), colour);
    // Breastplate with a raised ridge down its middle.
    part(Polygon({QPointF(28, 56), QPointF(72, 56), QPointF(70, 92), QPointF(62, 106),
                  QPointF(38, 106), QPointF(30, 92)}),
         Steel(160, 6));
    part(Polygon({QPointF(48.5, 60), QPointF(51.5, 60), QPointF(52, 100), QPointF(48, 100)}),
         Steel(185, 1.5));
    for (double y : {64.0, 98.0})
        for (double x : {36.0, 64.0})
            rivet(QPointF(x, y), 1.7);
    // Arms: the shield arm bends to hold the shield before the body.
    for (double side : {-1.0, 1.0}) {
        const double x = 50 + side * 30;
        const bool holding = shieldSide != 0 && side == shieldSide;
        part(Tube({QPointF(x, 68), QPointF(x + side * 2, 94)}, 16), plate);
        const QPointF hand = holding ? QPointF(50 + side * 18, 112) : QPointF(x + side, 122);
        part(Tube({QPointF(x + side * 2, 94), hand}, 15), plate);
        part(Ellipse(QPointF(x + side * 2, 94), 8.5, 7), dark);
        part(Rounded(QRectF(hand.x() - 8, hand.y() - 7, 16, 15), 5), dark);
    }
    // Shoulder plates in the team's colour, in two overlapping lames.
    for (double side : {-1.0, 1.0}) {
        const QPointF c(50 + side * 25, 62);
        part(Ellipse(c + QPointF(side * 2, 6), 13, 9), colour);
        part(Ellipse(c, 15, 10), colour);
        rivet(c + QPointF(0, -2), 1.8);
    }
    // Gorget and helmet: grey, rounded, a visor band of the team's colour.
    part(Rounded(QRectF(38, 44, 24, 14), 4), dark);
    const QPainterPath helmet = Ellipse(QPointF(50, 32), 15.5, 17.5);
    part(helmet, Steel(165, 7));
    part(Rounded(QRectF(32, 26, 36, 10), 3) & helmet, Painted(team, 2.5));
    part(Rounded(QRectF(38, 29.5, 24, 2.6), 1.2), Painted(QColor(18, 10, 10), 1));
    part(Rounded(QRectF(48.3, 14, 3.4, 12), 1.5), Steel(185, 1.5));
    rivet(QPointF(37.5, 40), 1.4);
    rivet(QPointF(62.5, 40), 1.4);
    if (shieldSide != 0) {
        const QPointF centre = place.map(QPointF(50 + shieldSide * 20, 112));
        paintShield(canvas, centre, 34 * scale, team);
    }
}

// The patchwork behind the title: red and blue plates of varied widths.
void paintPatchwork(QImage &canvas, QRectF area)
{
    const double widths[] = {0.17, 0.13, 0.2, 0.11, 0.16, 0.23};
    const double split[] = {0.55, 0.4, 0.62, 0.47, 0.35, 0.58};
    double x = area.left();
    for (int i = 0; i < 6; ++i) {
        const double w = area.width() * widths[i];
        const double h1 = area.height() * split[i];
        const QRectF top(x, area.top(), w, h1), bottom(x, area.top() + h1, w, area.height() - h1);
        const bool redFirst = i % 2 == 0;
        PaintRelief(canvas, Rounded(top.adjusted(1, 1, -1, -1), 2),
                    Painted((redFirst ? kRedTeam : kBlueTeam).darker(125), 4));
        PaintRelief(canvas, Rounded(bottom.adjusted(1, 1, -1, -1), 2),
                    Painted((redFirst ? kBlueTeam : kRedTeam).darker(125), 4));
        for (QRectF r : {top, bottom})
            for (QPointF c : {r.topLeft() + QPointF(7, 7), r.topRight() + QPointF(-7, 7),
                              r.bottomLeft() + QPointF(7, -7), r.bottomRight() + QPointF(-7, -7)})
                PaintRivet(canvas, c, 2.4);
        x += w;
    }
}

QImage opaque(const QImage &canvas)
{
    return canvas.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage Portrait(QColor team)
{
    QImage canvas = blackCanvas(128, 128);
    // A faint light of the team's colour behind the head.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const double d = std::hypot(x - 64.0, y - 52.0) / 70.0;
            if (d < 1)
                Blend(canvas, x, y, team, 0.22 * (1 - d) * (1 - d));
        }
    QTransform place;
    place.translate(64, 8);
    place.scale(1.5, 1.5);
    place.translate(-50, -13);
    paintKnight(canvas, place, team, 0);
    return opaque(canvas);
}

QImage TitlePicture()
{
    QImage canvas = blackCanvas(768, 640);
    // The title plate: a riveted frame round the patchwork and the steel word.
    const QRectF titleOuter(30, 40, 708, 196), titleInner(48, 56, 672, 164);
    paintPatchwork(canvas, titleInner);
    paintRivetedFrame(canvas, titleOuter, titleInner, 3.2, 34);
    const QString title = QStringLiteral("КРУГОБОЙ");
    const double unit = 12.6;
    const double width = BlockTextWidth(title, unit, 1.25);
    const QPointF origin(384 - width / 2, 90);
    const QPainterPath letters = BlockText(title, origin, unit, 1.25);
    PaintShadow(canvas, letters, QPointF(5, 6), 5, 0.85);
    PaintRelief(canvas, letters, Steel(175, 4));
    for (QPointF joint : BlockTextJoints(title, origin, unit, 1.25))
        PaintRivet(canvas, joint, 2.7);

    // The two fighters in the bottom corners, shields towards the middle.
    QTransform left;
    left.translate(8, 262);
    left.scale(1.62, 1.66);
    paintKnight(canvas, left, kBlueTeam, +1);
    QTransform right;
    right.translate(760, 262);
    right.scale(-1.62, 1.66); // mirrored: the red fighter faces the blue one
    paintKnight(canvas, right, kRedTeam, -1);

    // The column of four frames with white insides, under the menu's buttons.
    for (const QRect &opening : kTitleOpenings) {
        const QRectF hole(opening);
        paintRivetedFrame(canvas, hole.adjusted(-17, -7, 17, 7), hole, 2.6, 26);
    }
    QImage picture = opaque(canvas);
    QPainter painter(&picture);
    for (const QRect &opening : kTitleOpenings)
        painter.fillRect(opening, Qt::white);
    painter.end();
    return picture;
}

QImage CreditsLogo()
{
    QImage canvas = blackCanvas(281, 206);
    const QString word = QStringLiteral("ХАОС");
    const double unit = 8.6, stroke = 1.5;
    const double width = BlockTextWidth(word, unit, stroke, 1.6);
    const QPointF origin(140.5 - width / 2, 103 - (6 + stroke) * unit / 2);
    // Tall letters: the grid stretched upwards about the picture's middle.
    QTransform stretch;
    stretch.translate(0, 103);
    stretch.scale(1, 1.6);
    stretch.translate(0, -103);
    QPainterPath letters = stretch.map(BlockText(word, origin, unit, stroke, 1.6));
    // Broken: slanted cracks cut through the strokes.
    Random random(0xC0DEu);
    for (int i = 0; i < 11; ++i) {
        const double x = random.Range(origin.x(), origin.x() + width);
        const double y = random.Range(103 - 5.5 * unit, 103 + 5.5 * unit);
        const double a = random.Range(-0.9, 0.9), len = random.Range(14, 32),
                     w = random.Range(2.5, 4.5);
        QPainterPath crack = Polygon(
            {QPointF(x, y), QPointF(x + len * std::cos(a), y + len * std::sin(a)),
             QPointF(x + len * std::cos(a) + w, y + len * std::sin(a) + w), QPointF(x + w, y + w)});
        letters = letters.subtracted(crack);
    }
    // A green glow round the letters, then the letters, lit like green glass.
    PaintShadow(canvas, letters, QPointF(0, 0), 9, 0.55, QColor(20, 190, 40));
    PaintShadow(canvas, letters, QPointF(0, 0), 3, 0.6, QColor(40, 230, 60));
    PaintRelief(canvas, letters, Painted(QColor(60, 255, 70), 3));
    // Splinters knocked off the letters.
    QPainter painter(&canvas);
    SetUpPainter(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 240, 80));
    for (int i = 0; i < 26; ++i) {
        const QPointF at(random.Range(origin.x() - 10, origin.x() + width + 10),
                         random.Range(103 + 6 * unit, 103 + 6 * unit + 22));
        const double s = random.Range(1, 3.2);
        painter.drawPolygon(QPolygonF({at, at + QPointF(s, s * 0.4), at + QPointF(s * 0.3, s)}));
    }
    painter.end();
    return opaque(canvas);
}

QImage ProgramIconArt(int size)
{
    // The same design as the window's icon, drawn afresh at the asked size in full
    // colour: the riveted steel "К" and its black outline, on a transparent ground.
    QImage canvas = BlankCanvas(size, size);
    const double scale = size / 32.0;
    const double unit = 3.6, stroke = 1.7;
    QPainterPath letter = BlockText(QStringLiteral("К"), QPointF(0, 0), unit, stroke);
    const QRectF box = letter.boundingRect();
    const double margin = 2 * scale;
    QTransform fit;
    fit.translate(margin, margin);
    fit.scale((size - 2 * margin) / box.width(), (size - 2 * margin) / box.height());
    fit.translate(-box.left(), -box.top());
    letter = fit.map(letter);
    {
        QPainter painter(&canvas);
        SetUpPainter(painter);
        painter.setPen(QPen(Qt::black, std::max(1.0, scale * 1.1), Qt::SolidLine, Qt::SquareCap,
                            Qt::MiterJoin));
        painter.setBrush(Qt::black);
        painter.drawPath(letter);
    }
    Material steel = Steel(150, 1.5 * scale);
    steel.brushed = size >= 64 ? 0.15 : 0.0;
    PaintRelief(canvas, letter, steel);
    // Small icons keep only the outer rivets, as the window's icon does; from 48
    // pixels up the inner joint has room for one too.
    const QList<QPointF> joints = BlockTextJoints(QStringLiteral("К"), QPointF(0, 0), unit, stroke);
    const QPointF middle = box.center();
    for (QPointF joint : joints)
        if (size >= 48 || std::abs(joint.y() - middle.y()) > unit)
            PaintRivet(canvas, fit.map(joint), 1.5 * scale, 205);
    return canvas;
}

QImage ProgramIcon()
{
    // The title's first letter in riveted steel, fitted into the 32 x 32 square.
    QImage canvas = BlankCanvas(32, 32);
    const double unit = 3.6, stroke = 1.7;
    QPainterPath letter = BlockText(QStringLiteral("К"), QPointF(0, 0), unit, stroke);
    const QRectF box = letter.boundingRect();
    QTransform fit;
    fit.translate(2, 2);
    fit.scale(28 / box.width(), 28 / box.height());
    fit.translate(-box.left(), -box.top());
    letter = fit.map(letter);
    PaintRelief(canvas, letter, Steel(150, 1.5));
    // Only the outer ends get rivets: at this size the inner joint would blur.
    const QList<QPointF> joints = BlockTextJoints(QStringLiteral("К"), QPointF(0, 0), unit, stroke);
    const QPointF middle = box.center();
    for (QPointF joint : joints)
        if (std::abs(joint.y() - middle.y()) > unit) // the ends, not the joint at mid-height
            PaintRivet(canvas, fit.map(joint), 1.5, 205);

    // Fifteen colours and see-through: black for the outline, greys for the steel.
    QList<QRgb> palette{qRgba(0, 0, 0, 0), qRgb(0, 0, 0)};
    for (int i = 0; i < 14; ++i) {
        const int v = 40 + i * 215 / 13;
        palette.append(qRgb(v, v, std::min(255, v + 8)));
    }
    QImage icon(32, 32, QImage::Format_Indexed8);
    icon.setColorTable(palette);
    icon.fill(0);
    auto solid = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < 32 && y < 32 && qAlpha(canvas.pixel(x, y)) >= 128;
    };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (solid(x, y)) {
                const int v = qGray(canvas.pixel(x, y));
                int best = 2;
                for (int i = 2; i < palette.size(); ++i)
                    if (std::abs(qRed(palette[i]) - v) < std::abs(qRed(palette[best]) - v))
                        best = i;
                icon.setPixel(x, y, uint(best));
            } else if (solid(x - 1, y) || solid(x + 1, y) || solid(x, y - 1) || solid(x, y + 1)) {
                icon.setPixel(x, y, 1);
            }
        }
    return icon;
}
