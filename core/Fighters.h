#pragma once
// The two fighters. They do the same thing with their own keys, directions,
// disk class and match-state variables (the sides table, core/Sides.h).
#include "core/Sides.h"
#include "platform/SpriteEngine.h"

class TGamerRed : public TImageSprite
{
  public:
    // Gives itself the image "RedTip", the place (256, 64) and the image's size.
    explicit TGamerRed(TSprite *parent);
    ~TGamerRed() override;
    const char *ClassName() const override { return "TGamerRed"; }

  protected:
    void DoMove(int lagCount) override;
};

class TGamerBlue : public TImageSprite
{
  public:
    using TImageSprite::TImageSprite;
    const char *ClassName() const override { return "TGamerBlue"; }

  protected:
    void DoMove(int lagCount) override;
};
