#pragma once
// The eight sprite sheets of the play area, as RGB32 images with pure green as
// the see-through colour (the floor tile has none).
#include <QColor>
#include <QImage>

QImage DiskSheet(QColor rim); // 192 x 64, three turning frames
QImage RedFighterSheet();     // 192 x 64: guard, disk thrown, wrecked; seen from the front
QImage BlueFighterSheet();    // 192 x 64: the same, seen from behind
QImage HorizontalBarSheet();  // 1920 x 64: the top and bottom force fields
QImage VerticalBarSheet();    // 64 x 1920: the left and right force fields
QImage FloorTile();           // 128 x 128
QImage BloodSplash();         // 64 x 64

// The rim colours of the two disks; the fighters' shields use them too.
inline const QColor kRedRim(200, 28, 24);
inline const QColor kBlueRim(24, 44, 150);

// One disk drawn onto `canvas`, centred at `centre`, turned by `turn` (0..1 of a
// notch step); shared by the disk sheets and the fighters that hold it.
void PaintDisk(class QImage &canvas, class QPointF centre, double radius, QColor rim, double turn,
               double glintAngle);
