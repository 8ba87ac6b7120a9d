#pragma once
// The two fighters. They do the same thing with their own keys, directions,
// disk class and match-state variables (see the side tables in Fighters.cpp).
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

// Sideways limits and step, in pixels.
constexpr double kLeftLimit = 32;
constexpr double kRightLimit = 550;
constexpr double kSideStep = 2;
// Respawn places along the line: 0 .. kRespawnPlaces - 1.
constexpr int kRespawnPlaces = 576;
