#pragma once
// Outlines that the drawings are built from.
#include <QPainterPath>
#include <initializer_list>

QPainterPath Ellipse(QPointF centre, double rx, double ry);
QPainterPath Circle(QPointF centre, double radius);
QPainterPath Rounded(QRectF rect, double radius);
QPainterPath Polygon(std::initializer_list<QPointF> points);
// A round-ended tube along the given joints: limbs, grooves.
QPainterPath Tube(std::initializer_list<QPointF> joints, double width);
