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
    for (Buffer &buffer : buffers_) {
        if (buffer.image.isNull()) {
            buffer.image = QImage(SurfaceWidthPx, SurfaceHeightPx, QImage::Format_RGB32);
            buffer.image.fill(Qt::black);
            FrameDrawing black;
            black.Fill(qRgb(0, 0, 0));
            buffer.holds.assign(black.Items().begin(), black.Items().end());
            buffer.known = true;
        }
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
    return initialized_ && !initializing_ && !buffers_[0].image.isNull();
}

void TDXDraw::Flip()
{
    if (buffers_[0].image.isNull())
        return; // never set up: nothing to draw on
    const QRect surface(0, 0, SurfaceWidthPx, SurfaceHeightPx);
    std::vector<DrawItem> visible = FrameRenderer::VisibleItems(drawing_, surface);
    drawing_.Clear();
    Buffer &front = buffers_[front_];
    Buffer &back = buffers_[1 - front_];
    if (front.known && front.holds == visible) {
        // The frame shown is this one: nothing to paint, and the back buffer stays
        // as it is, so a change that comes and goes every few frames (the bars'
        // animation) is painted once rather than once into each buffer.
        setUpSinceFlip_ = false;
        return;
    }
    std::vector<QRect> shownChange{surface};
    if (FrameRenderer::CoversSurface(visible, surface)) {
        const std::vector<QRect> stale = back.known
                                             ? FrameRenderer::Changed(back.holds, visible, surface)
                                             : std::vector<QRect>{surface};
        FrameRenderer::Paint(visible, back.image, stale);
        if (front.known)
            shownChange = FrameRenderer::Changed(front.holds, visible, surface);
        back.holds = std::move(visible);
        back.known = true;
    } else {
        // Drawn over what the one surface would hold: the last frame shown, or black
        // after a set-up.
        if (setUpSinceFlip_)
            back.image.fill(Qt::black);
        else
            back.image = front.image.copy();
        QPainter painter(&back.image);
        for (const DrawItem &item : visible)
            item.Paint(painter, surface, surface);
        back.known = false;
    }
    setUpSinceFlip_ = false;
    front_ = 1 - front_;
    for (const QRect &area : shownChange)
        update(area);
}

void TDXDraw::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QImage &shown = buffers_[front_].image;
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
