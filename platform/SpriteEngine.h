#pragma once
// The sprite engine: sprites in the order they were made (the move order), the
// same sprites sorted by Z (the draw order), and the dead list.
#include <QRect>
#include <functional>
#include <vector>

class FrameDrawing;
class TPictureCollectionItem;
class TSpriteEngine;

// A sprite's rectangle on the surface; 64-bit, since a very fast disk can fly far
// beyond the 32-bit range before it ends.
struct SpriteBounds {
    long long Left, Top, Width, Height;
};

class TSprite
{
  public:
    // Made under `parent` (the engine for every sprite of the game): appended to
    // its move order and placed in its draw order by Z.
    explicit TSprite(TSprite *parent);
    virtual ~TSprite();
    TSprite(const TSprite &) = delete;
    TSprite &operator=(const TSprite &) = delete;

    double X = 0, Y = 0;
    int Width = 0, Height = 0;
    bool Visible = true;
    bool Moved = true;

    int Z() const { return z_; }
    // Takes the sprite out of its parent's draw order and places it again; a Z
    // equal to the present one changes nothing.
    void SetZ(int z);

    TSprite *Parent() const { return parent_; }
    TSpriteEngine *Engine() const { return engine_; }
    bool Deaded() const { return deaded_; }
    // Marks the sprite for removal after the step pass; a second mark does nothing.
    void Dead();

    // The step pass: the sprite's own step, then its children's. The number of
    // children is taken before they step, so sprites made now step next frame.
    void Move(int lagCount);
    // The draw pass: every visible sprite that overlaps the surface is drawn (its
    // drawing recorded in `frame`, which a renderer paints) and reported to the
    // engine's OnDrawn. Without a list nothing is recorded; the pass and its reports
    // are the same.
    void Draw(FrameDrawing *frame);

    // Where the sprite lies for the draw test: truncated position, its size.
    virtual SpriteBounds BoundsRect() const;
    const std::vector<TSprite *> &Children() const { return moveList_; }
    const std::vector<TSprite *> &DrawList() const { return drawList_; }
    virtual const char *ClassName() const { return "TSprite"; }
    // The frame number the sprite draws (0 for sprites without frames).
    virtual long long DrawnFrame() const { return 0; }

  protected:
    virtual void DoMove(int lagCount);
    // Records the sprite's drawing; `bounds` is BoundsRect() as the draw test found it.
    virtual void DoDraw(FrameDrawing &frame, const SpriteBounds &bounds);
    // Absolute position of the sprite (its own plus its parents').
    double WorldX() const;
    double WorldY() const;

  private:
    friend class TSpriteEngine;
    explicit TSprite(TSpriteEngine *engine, std::nullptr_t); // the engine's own root
    void insertIntoDrawList(TSprite *child);
    void removeChild(TSprite *child);

    TSprite *parent_ = nullptr;
    TSpriteEngine *engine_ = nullptr;
    int z_ = 0;
    bool deaded_ = false;
    std::vector<TSprite *> moveList_;
    std::vector<TSprite *> drawList_;
};

class TImageSprite : public TSprite
{
  public:
    using TSprite::TSprite;
    TPictureCollectionItem *Image = nullptr;
    int AnimCount = 0;
    bool AnimLooped = false;
    double AnimPos = 0;
    double AnimSpeed = 0;
    int AnimStart = 0;

    // The frame shown now: Trunc(AnimPos) + AnimStart.
    long long Frame() const;
    long long DrawnFrame() const override { return Frame(); }
    const char *ClassName() const override { return "TImageSprite"; }

  protected:
    void DoMove(int lagCount) override; // the frame animation
    void DoDraw(FrameDrawing &frame, const SpriteBounds &bounds) override;
};

class TBackgroundSprite : public TSprite
{
  public:
    using TSprite::TSprite;
    TPictureCollectionItem *Image = nullptr;
    bool Tile = false;

    void SetMapSize(int width, int height); // every cell holds frame 0
    int MapWidth() const { return mapWidth_; }
    int MapHeight() const { return mapHeight_; }
    int Chip(int x, int y) const;
    void SetChip(int x, int y, int frame);

    SpriteBounds BoundsRect() const override;
    const char *ClassName() const override { return "TBackgroundSprite"; }

  protected:
    void DoDraw(FrameDrawing &frame, const SpriteBounds &bounds) override;

  private:
    int mapWidth_ = 0, mapHeight_ = 0;
    std::vector<int> map_;
};

class TSpriteEngine
{
  public:
    TSpriteEngine();
    ~TSpriteEngine();

    // The root every sprite of the game is made under.
    TSprite &Root() { return root_; }
    const TSprite &Root() const { return root_; }
    QRect SurfaceRect() const { return surfaceRect_; }
    void SetSurfaceRect(const QRect &rect) { surfaceRect_ = rect; }

    void Move(int lagCount) { root_.Move(lagCount); }
    // Destroys the sprites marked dead, the last marked first.
    void Dead();
    void Draw(FrameDrawing *frame) { root_.Draw(frame); }
    int DeadCount() const { return int(deadList_.size()); }
    const std::vector<TSprite *> &DeadList() const { return deadList_; }
    // Puts back the root's draw order and the dead list as they were saved. Each
    // list holds root sprites only; the draw order must hold every one of them.
    void RestoreOrders(const std::vector<TSprite *> &drawOrder,
                       const std::vector<TSprite *> &deadList);
    // Told of every sprite that the draw pass draws, in drawing order (the frame trace).
    std::function<void(const TSprite &)> OnDrawn;

  private:
    friend class TSprite;
    TSprite root_;
    QRect surfaceRect_{0, 0, 0, 0};
    std::vector<TSprite *> deadList_;
};
