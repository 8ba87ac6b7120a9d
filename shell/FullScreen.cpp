/*
 * Shows a window of fixed size on the full screen by embedding it in a graphics scene and scaling
 * the view. Enter puts the window into a proxy and takeBack frees it; proxy_ is set only between
 * the two, which makes repeated calls harmless and tells the event handlers whether full screen is
 * on. Leave then restores place and focus, while Release leaves the window hidden.
 */
#include "shell/FullScreen.h"

#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

// The smaller ratio wins, so nothing is cut off: 640x480 on 1920x1080 gives min(3, 2.25) = 2.25,
// smoothed; on 1280x960 it gives 2, sharp. An empty size keeps factor 1.
ScreenFit FitOnScreen(QSize window, QSize screen)
{
    ScreenFit fit;
    if (window.isEmpty() || screen.isEmpty())
        return fit;
    fit.factor = std::min(double(screen.width()) / window.width(),
                          double(screen.height()) / window.height());
    fit.smooth = fit.factor != std::floor(fit.factor);
    return fit;
}

FullScreenView::FullScreenView(QWidget &window) : window_(window)
{
    setWindowTitle(window.windowTitle());
    setWindowIcon(window.windowIcon());
    setBackgroundBrush(Qt::black);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    setScene(new QGraphicsScene(this));
    scene()->setBackgroundBrush(Qt::black);
}

FullScreenView::~FullScreenView()
{
    Release();
}

void FullScreenView::Enter()
{
    if (proxy_)
        return;
    // Kept before embedding, since the window is moved to 0, 0 inside the scene; Leave returns it
    // here.
    windowPos_ = window_.pos();
    if (QScreen *screen = window_.screen())
        setGeometry(screen->geometry());
    window_.hide();
    proxy_ = scene()->addWidget(&window_);
    window_.show(); // inside the view: shown by the proxy, no window of its own
    proxy_->setPos(0, 0);
    scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(window_.size())));
    showFullScreen();
    refit();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    proxy_->setFocus(Qt::OtherFocusReason);
    window_.setFocus(Qt::OtherFocusReason);
}

bool FullScreenView::takeBack()
{
    if (!proxy_)
        return false;
    // The proxy would delete the window with itself: it lets go of it first.
    QGraphicsProxyWidget *proxy = proxy_;
    // Cleared first, so that events raised by the hiding below find no proxy and cannot start
    // Leave again.
    proxy_ = nullptr;
    proxy->setWidget(nullptr);
    scene()->removeItem(proxy);
    delete proxy;
    // Embedding marked it as never on screen itself.
    window_.hide();
    window_.setAttribute(Qt::WA_DontShowOnScreen, false);
    hide();
    return true;
}

void FullScreenView::Release()
{
    takeBack();
}

void FullScreenView::Leave()
{
    if (!takeBack())
        return;
    window_.setWindowState(Qt::WindowNoState);
    window_.move(windowPos_);
    window_.show();
    window_.activateWindow();
    window_.setFocus(Qt::OtherFocusReason);
}

void FullScreenView::refit()
{
    fit_ = FitOnScreen(window_.size(), size());
    setRenderHint(QPainter::SmoothPixmapTransform, fit_.smooth);
    setTransform(QTransform::fromScale(fit_.factor, fit_.factor));
    centerOn(scene()->sceneRect().center());
}

void FullScreenView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (proxy_)
        refit();
}

void FullScreenView::closeEvent(QCloseEvent *event)
{
    if (!proxy_) {
        QGraphicsView::closeEvent(event);
        return;
    }
    // The view itself stays for the next Enter; only full screen ends.
    event->ignore();
    Leave();
    if (OnLeftByDesktop)
        OnLeftByDesktop();
}

void FullScreenView::changeEvent(QEvent *event)
{
    QGraphicsView::changeEvent(event);
    // The desktop took full screen away (its own key or menu): back to the window.
    if (event->type() == QEvent::WindowStateChange && proxy_ && isVisible() &&
        !(windowState() & Qt::WindowFullScreen))
        Leave();
}
