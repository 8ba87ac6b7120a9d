#pragma once
// Full screen: the whole window, scaled to fill the screen with its aspect kept
// and black borders. The window itself keeps its fixed size; it is shown through
// a full-screen view that scales it, and taken back out when full screen ends.
#include <QGraphicsView>
#include <QSize>
#include <functional>

class QGraphicsProxyWidget;

// How a window of `window` pixels is scaled onto a screen of `screen` pixels:
// the largest factor that keeps it whole, and whether to draw it smoothly (an
// integer factor stays sharp, pixel for pixel; any other is smoothed).
struct ScreenFit {
    double factor = 1;
    bool smooth = false;
};
ScreenFit FitOnScreen(QSize window, QSize screen);

class FullScreenView : public QGraphicsView
{
    Q_OBJECT
  public:
    explicit FullScreenView(QWidget &window);
    ~FullScreenView() override;

    // Shows the window full screen on the screen it is on, or gives it back.
    void Enter();
    void Leave();
    // The program ends: the window is taken back out, left hidden.
    void Release();
    bool Active() const { return proxy_ != nullptr; }
    ScreenFit Fit() const { return fit_; }

    // The view was closed by the desktop (its close button, a close request):
    // the window is given back first and then closed as the player asked.
    std::function<void()> OnLeftByDesktop;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void refit();
    bool takeBack();

    QWidget &window_;
    QGraphicsProxyWidget *proxy_ = nullptr;
    QPoint windowPos_;
    ScreenFit fit_;
};
