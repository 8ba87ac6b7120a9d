#pragma once
// The play area: a widget that owns a 640 x 620 surface. A frame's fill and the
// sprites' drawing are recorded (Drawing), and Flip paints the frame onto the
// surface only where it differs from the frame shown before, and repaints that
// part of the visible area.
#include "platform/FrameDrawing.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <vector>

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
    // The frame being made; Flip paints and empties it.
    FrameDrawing &Drawing() { return drawing_; }
    void Fill(QRgb colour) { drawing_.Fill(colour); }
    void Flip();

    // The surface size, the same before and after set-up.
    int SurfaceWidth() const { return SurfaceWidthPx; }
    int SurfaceHeight() const { return SurfaceHeightPx; }

    // The frame shown now: the one the last Flip made.
    const QImage &Surface() const;

    std::function<void()> OnInitialize;
    // Called on every set-up, before OnInitialize, for the components bound to the surface.
    std::vector<std::function<void(TDXDraw &)>> OnSurfaceMade;
    // Set-up fails (EDrawError) when this is set; tests use it to reach the failure path.
    bool FailNextInitialize = false;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    // The surface and the visible items of the frame shown (none known: unknown).
    // While they are known, a change is painted once, straight into the window from
    // the items; the surface is brought up to date only where it is read (Surface,
    // a frame drawn over the last one, a set-up, a scaled window).
    struct Buffer {
        QImage image;
        std::vector<DrawItem> holds;
        bool known = false;
        QRegion behind; // where the image is older than the items
    };
    void catchUp() const;
    mutable Buffer surface_;
    std::vector<DrawItem> visible_; // the visible items of the frame being flipped
    bool setUpSinceFlip_ = false;   // the surface was made anew since the last Flip
    FrameDrawing drawing_;
    bool initialized_ = false;
    bool initializing_ = false;
};
