#pragma once
// The play area: a widget that owns a 640 x 620 back surface. Frames fill it,
// the sprites draw on it and Flip shows the visible part of it.
#include <QImage>
#include <QWidget>
#include <functional>

class TDXDraw : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SurfaceWidthPx = 640;
    static constexpr int SurfaceHeightPx = 620;

    explicit TDXDraw(QWidget *parent = nullptr);

    // Drops any earlier set-up, makes the surface, hands it to the listeners
    // (sprite engine, image list) and then fires OnInitialize once.
    void Initialize();
    void Finalize();
    bool Initialized() const { return initialized_; }
    // True when the surface exists and is not being set up at this moment.
    bool CanDraw() const;
    void Fill(QRgb colour);
    void Flip();

    // The surface size, the same before and after set-up.
    int SurfaceWidth() const { return SurfaceWidthPx; }
    int SurfaceHeight() const { return SurfaceHeightPx; }

    QImage &Surface() { return surface_; }
    const QImage &Surface() const { return surface_; }

    std::function<void()> OnInitialize;
    // Called on every set-up, before OnInitialize, for the components bound to the surface.
    std::vector<std::function<void(TDXDraw &)>> OnSurfaceMade;
    // Set-up fails (EDrawError) when this is set; tests use it to reach the failure path.
    bool FailNextInitialize = false;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage surface_;
    QImage shown_;
    bool initialized_ = false;
    bool initializing_ = false;
};
