#include "desktop/TDXDraw.h"

#include "platform/Exceptions.h"
#include "platform/FrameRenderer.h"

#include <QPaintEvent>
#include <QPainter>

TDXDraw::TDXDraw(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TDXDraw::Initialize()
{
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
    std::vector<DrawItem> visible = FrameRenderer::VisibleItems(drawing_, surface);
    drawing_.Clear();
    if (surface_.known && surface_.holds == visible) {
        setUpSinceFlip_ = false; // the frame shown is this one: nothing to paint
        return;
    }
    std::vector<QRect> shownChange{surface};
    if (FrameRenderer::CoversSurface(visible, surface)) {
        if (surface_.known)
            shownChange = FrameRenderer::Changed(surface_.holds, visible, surface);
        FrameRenderer::Paint(visible, surface_.image, shownChange);
        surface_.holds = std::move(visible);
        surface_.known = true;
    } else {
        // Drawn over the last frame shown, or over black after a set-up.
        if (setUpSinceFlip_)
            surface_.image.fill(Qt::black);
        QPainter painter(&surface_.image);
        for (const DrawItem &item : visible)
            item.Paint(painter, surface, surface);
        surface_.known = false;
    }
    setUpSinceFlip_ = false;
    for (const QRect &area : shownChange)
        update(area);
}

void TDXDraw::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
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
