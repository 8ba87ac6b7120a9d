#pragma once
// Shaded drawing: a filled outline is given rounded edges and lit from the upper
// left, so plates, helmets and disks look solid rather than flat. All targets
// are QImage::Format_ARGB32 with straight alpha; parts are laid over what is
// already there.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

struct Material {
    QColor colour;
    double bevel = 2.0;   // pixels over which the edges round off
    double depth = 1.0;   // how steeply the rounded edges fall away
    double shine = 0.5;   // strength of the highlight
    double gloss = 20.0;  // tightness of the highlight
    double brushed = 0.0; // strength of fine horizontal brush streaks
};

Material Steel(int grey = 150, double bevel = 2.0);
Material Painted(QColor colour, double bevel = 2.0);

// A blank drawing: transparent, straight alpha.
QImage BlankCanvas(int width, int height);
// A painter on `target` with smooth edges, for the small flat details.
void SetUpPainter(class QPainter &painter);

void PaintRelief(QImage &target, const QPainterPath &shape, const Material &material);
// A round domed rivet head with its shadow.
void PaintRivet(QImage &target, QPointF centre, double radius, int grey = 170);
// A soft shadow (or, in a light colour, a glow) of `shape`, shifted by `offset`.
void PaintShadow(QImage &target, const QPainterPath &shape, QPointF offset, double blur,
                 double opacity, QColor colour = QColor(0, 0, 0));
// Lays a colour over `target` at the given pixel with the given coverage.
void Blend(QImage &target, int x, int y, QColor colour, double coverage);
