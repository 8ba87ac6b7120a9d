/*
 * Turns text into outlines: each letter is a list of polylines on a small grid, which a path
 * stroker thickens and which are then united into one path. Drawing, measuring and finding joints
 * share one letter pitch, so the same unit, stroke and gap give a width and points that line up
 * with the outline. A letter without strokes listed here throws while drawing or finding joints;
 * measuring looks at the text's length alone.
 */
#include "BlockLetters.h"

#include <QList>
#include <QPainterPathStroker>
#include <stdexcept>

namespace
{

using Stroke = QList<QPointF>;

// The strokes of each letter the game writes. Grid: x 0..4, y 0..6; a breve may
// rise above the top.
QList<Stroke> strokesOf(QChar letter)
{
    switch (letter.unicode()) {
    case u'К':
        return {{{0, 0}, {0, 6}}, {{4, 0}, {1.2, 3}, {4, 6}}};
    case u'Р':
        return {{{0, 6}, {0, 0}, {3.2, 0}, {4, 0.8}, {4, 2.2}, {3.2, 3}, {0, 3}}};
    case u'У':
        return {{{0, 0}, {0, 2.2}, {0.8, 3}, {4, 3}}, {{4, 0}, {4, 5.2}, {3.2, 6}, {0, 6}}};
    case u'Г':
        return {{{3.6, 0}, {0, 0}, {0, 6}}};
    case u'О':
        return {{{0.8, 0},
                 {3.2, 0},
                 {4, 0.8},
                 {4, 5.2},
                 {3.2, 6},
                 {0.8, 6},
                 {0, 5.2},
                 {0, 0.8},
                 {0.8, 0}}};
    case u'Б':
        return {{{3.8, 0}, {0, 0}, {0, 6}, {3.2, 6}, {4, 5.2}, {4, 3.8}, {3.2, 3}, {0, 3}}};
    case u'Й':
        return {{{0, 0}, {0, 6}, {4, 0}, {4, 6}}, {{1.2, -1.3}, {2.8, -1.3}}};
    case u'Х':
        return {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}};
    case u'А':
        return {{{0, 6}, {0, 0.8}, {0.8, 0}, {3.2, 0}, {4, 0.8}, {4, 6}}, {{0, 3.4}, {4, 3.4}}};
    case u'С':
        return {{{3.8, 0}, {0.8, 0}, {0, 0.8}, {0, 5.2}, {0.8, 6}, {3.8, 6}}};
    case u' ':
        return {};
    }
    throw std::invalid_argument("no block letter for " + QString(letter).toStdString());
}

double advance(double unit, double stroke, double gap)
{
    // The 4 grid units run between stroke centres, so the thickness adds half a stroke on either
    // side. With stroke 1.2 and gap 1.3, letters stand 6.5 units apart; a space takes the same
    // step.
    return (4 + stroke + gap) * unit;
}

} // namespace

QPainterPath BlockText(const QString &text, QPointF origin, double unit, double stroke, double gap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(stroke * unit);
    stroker.setCapStyle(Qt::SquareCap);
    stroker.setJoinStyle(Qt::SvgMiterJoin); // sharp corners fall back to a bevel
    stroker.setMiterLimit(2);
    QPainterPath all;
    // Grid points are stroke centres, so half a thickness brings the outer edge to the origin. Й's
    // breve at y -1.3 still reaches 1.3 units above it with stroke 1.2.
    const double half = stroke * unit / 2;
    for (int i = 0; i < text.size(); ++i) {
        const QPointF at = origin + QPointF(i * advance(unit, stroke, gap) + half, half);
        for (const Stroke &s : strokesOf(text[i])) {
            QPainterPath line;
            line.moveTo(at + s.first() * unit);
            for (int k = 1; k < s.size(); ++k)
                line.lineTo(at + s[k] * unit);
            all = all.united(stroker.createStroke(line));
        }
    }
    return all.simplified();
}

double BlockTextWidth(const QString &text, double unit, double stroke, double gap)
{
    // No gap follows the last letter: two letters at the default stroke and gap take 2 x 6.5 - 1.3
    // = 11.7 units.
    return text.isEmpty() ? 0 : text.size() * advance(unit, stroke, gap) - gap * unit;
}

QList<QPointF> BlockTextJoints(const QString &text, QPointF origin, double unit, double stroke,
                               double gap)
{
    // A point met twice is kept once, as in О, whose stroke ends where it began.
    QList<QPointF> joints;
    const double half = stroke * unit / 2;
    for (int i = 0; i < text.size(); ++i) {
        const QPointF at = origin + QPointF(i * advance(unit, stroke, gap) + half, half);
        for (const Stroke &s : strokesOf(text[i]))
            for (QPointF p : s)
                if (!joints.contains(at + p * unit))
                    joints.append(at + p * unit);
    }
    return joints;
}
