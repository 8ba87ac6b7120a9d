/*
 * Builds closed outlines for the drawing code to fill, each from a fresh path with no shared
 * state.
 */
#include "Shapes.h"

#include <QList>
#include <QPainterPathStroker>
#include <QPolygonF>

QPainterPath Ellipse(QPointF centre, double rx, double ry)
{
    QPainterPath path;
    path.addEllipse(centre, rx, ry);
    return path;
}

QPainterPath Circle(QPointF centre, double radius)
{
    return Ellipse(centre, radius, radius);
}

QPainterPath Rounded(QRectF rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath Tube(std::initializer_list<QPointF> joints, double width)
{
    QPainterPath line;
    for (QPointF p : joints) {
        // The first joint must open the line, or lineTo would start it at (0, 0).
        if (line.elementCount() == 0)
            line.moveTo(p);
        else
            line.lineTo(p);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Stroking turns the open line into an area, and simplified() merges the pieces that overlap
    // at the joints.
    return stroker.createStroke(line).simplified();
}
