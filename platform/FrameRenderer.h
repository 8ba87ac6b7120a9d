#pragma once
// Which items of a recorded frame write pixels that can be seen, and where two
// frames differ, so that a frame is painted only where it changed. Painting the
// visible items of a frame gives exactly the pixels of painting all of them.
#include "platform/FrameDrawing.h"

#include <QRect>
#include <vector>

class QImage;
class QPainter;

namespace FrameRenderer
{

// The items of `frame` that can show, in order. Left out are items that write no
// pixel on the surface, items wholly under a later item that draws every pixel of
// its extent (the earlier floors, the fill under the floor), and frames that a later
// item draws again at the same place with the same image and the same drawn
// pixels (the arena of every earlier match start). They replace what `visible` held.
void VisibleItems(const FrameDrawing &frame, const QRect &surface, std::vector<DrawItem> &visible);

// The first item draws every pixel of the surface: the frame needs nothing under it.
bool CoversSurface(const std::vector<DrawItem> &items, const QRect &surface);

// Where painting `after` gives other pixels than painting `before`, both covering
// the surface: a few rectangles, which may overlap.
std::vector<QRect> Changed(const std::vector<DrawItem> &before, const std::vector<DrawItem> &after,
                           const QRect &surface);

// Paints the items on `target` inside the rectangles only. The first item must cover
// the surface, so that each rectangle is painted afresh.
void Paint(const std::vector<DrawItem> &items, QImage &target, const std::vector<QRect> &areas);
// The same with a painter already open on a device whose `surface` rectangle the
// items are placed in (a window being repainted); the painter's clip is replaced.
void Paint(const std::vector<DrawItem> &items, QPainter &painter, const QRect &surface,
           const std::vector<QRect> &areas);

} // namespace FrameRenderer
