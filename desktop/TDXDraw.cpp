#include "desktop/TDXDraw.h"

#include "platform/Exceptions.h"
#include "platform/FrameRenderer.h"

#include <QPaintEvent>
#include <QPainter>

namespace
{
constexpr int kMostRectsBehind = 48;
}

TDXDraw::TDXDraw(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TDXDraw::Initialize()
{
    catchUp(); // what is shown stays, and the sheets are made again below
    Finalize();
    if (FailNextInitialize) {
        FailNextInitialize = false;
        throw EDrawError(QStringLiteral("The drawing surface cannot be created"));
    }
    initializing_ = true;
    // A new black surface; what is shown stays until the next Flip.
    if (surface_.image.isNull()) {
        surface_.image = QImage(SurfaceWidthPx, SurfaceHeightPx, QImage::Format_RGB32);
        surface_.image.fill(Qt::black);
        FrameDrawing black;
        black.Fill(qRgb(0, 0, 0));
        surface_.holds.assign(black.Items().begin(), black.Items().end());
        surface_.known = true;
    }
    drawing_.Clear();
    setUpSinceFlip_ = true;
    for (auto &listener : OnSurfaceMade)
        listener(*this);
    initializing_ = false;
    initialized_ = true;
    if (OnInitialize)
        OnInitialize();
}

void TDXDraw::Finalize()
{
    initialized_ = false;
}

bool TDXDraw::CanDraw() const
{
    return initialized_ && !initializing_ && !surface_.image.isNull();
}

void TDXDraw::Flip()
{
    if (surface_.image.isNull())
        return; // never set up: nothing to draw on
    const QRect surface(0, 0, SurfaceWidthPx, SurfaceHeightPx);
    FrameRenderer::VisibleItems(drawing_, surface, visible_);
    drawing_.Clear();
    if (surface_.known && surface_.holds == visible_) {
        setUpSinceFlip_ = false; // the frame shown is this one: nothing to paint
        return;
    }
    std::vector<QRect> shownChange{surface};
    if (FrameRenderer::CoversSurface(visible_, surface)) {
        if (surface_.known)
            shownChange = FrameRenderer::Changed(surface_.holds, visible_, surface);
        std::swap(surface_.holds, visible_); // the old items' storage serves the next frame
        surface_.known = true;
        for (const QRect &area : shownChange)
            surface_.behind += area;
        // A long match changes many places; past a few dozen, the whole surface is
        // painted when it is next read.
        if (surface_.behind.rectCount() > kMostRectsBehind)
            surface_.behind = surface;
    } else {
        // Drawn over the last frame shown, or over black after a set-up.
        if (setUpSinceFlip_) {
            surface_.behind = QRegion();
            surface_.image.fill(Qt::black);
        } else {
            catchUp();
        }
        QPainter painter(&surface_.image);
        for (const DrawItem &item : visible_)
            item.Paint(painter, surface, surface);
        surface_.known = false;
    }
    setUpSinceFlip_ = false;
    for (const QRect &area : shownChange)
        update(area);
}

const QImage &TDXDraw::Surface() const
{
    catchUp();
    return surface_.image;
}

void TDXDraw::catchUp() const
{
    if (surface_.behind.isEmpty())
        return;
    const std::vector<QRect> areas(surface_.behind.begin(), surface_.behind.end());
    surface_.behind = QRegion();
    FrameRenderer::Paint(surface_.holds, surface_.image, areas);
}

void TDXDraw::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect surface(0, 0, SurfaceWidthPx, SurfaceHeightPx);
    // Unscaled, inside the surface, with the items known: the items themselves,
    // painted once. Otherwise (a scaled full screen, say) the surface's pixels.
    if (surface_.known && !surface_.image.isNull() && devicePixelRatio() == 1 &&
        painter.deviceTransform().type() <= QTransform::TxTranslate &&
        surface.contains(event->region().boundingRect())) {
        const std::vector<QRect> areas(event->region().begin(), event->region().end());
        FrameRenderer::Paint(surface_.holds, painter, surface, areas);
        return;
    }
    catchUp();
    const QImage &shown = surface_.image;
    for (const QRect &area : event->region()) {
        // One rectangle at a time: under a clip of several rectangles Qt blends row
        // by row and hands the rows to its thread pool, waking threads every frame.
        painter.setClipRect(area);
        if (shown.isNull())
            painter.fillRect(area, Qt::black);
        else
            painter.drawImage(area, shown, area);
    }
}
