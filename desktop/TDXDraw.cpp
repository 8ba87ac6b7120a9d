#include "desktop/TDXDraw.h"

#include "platform/Exceptions.h"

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
    surface_ = QImage(SurfaceWidthPx, SurfaceHeightPx, QImage::Format_RGB32);
    surface_.fill(Qt::black);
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
    return initialized_ && !initializing_ && !surface_.isNull();
}

void TDXDraw::Fill(QRgb colour)
{
    surface_.fill(colour);
}

void TDXDraw::Flip()
{
    shown_ = surface_.copy();
    update();
}

void TDXDraw::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (shown_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(0, 0, shown_);
}
