#pragma once
// Block capitals drawn as shapes (no font needed): each letter is a few thick
// strokes on a grid 4 units wide and 6 high, with chamfered corners.
#include <QChar>
#include <QPainterPath>
#include <QString>

// The outline of `text` with the letters' top-left at `origin`, `unit` pixels a
// grid step, `stroke` grid units thick, `gap` grid units between letters.
QPainterPath BlockText(const QString &text, QPointF origin, double unit, double stroke = 1.2,
                       double gap = 1.3);
// The width in pixels that BlockText gives `text`.
double BlockTextWidth(const QString &text, double unit, double stroke = 1.2, double gap = 1.3);
// The end points and corners of a letter's strokes, in pixels: where rivets go.
QList<QPointF> BlockTextJoints(const QString &text, QPointF origin, double unit,
                               double stroke = 1.2, double gap = 1.3);
