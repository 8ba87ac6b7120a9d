#pragma once
// The disks and the blood marks. A disk flies a fixed number of pixels a frame,
// sparks off the edges, ends in its owner's box, is sent back by a guarding
// enemy and kills an open one.
#include "platform/SpriteEngine.h"

#include <cstdint>

class TBullet : public TImageSprite
{
  public:
    std::int32_t VelocityX = 0;
    std::int32_t VelocityY = 0;

  protected:
    // Made under `parent` with the named image and its size.
    TBullet(TSprite *parent, const char *image);
};

class TBulletRed : public TBullet
{
  public:
    // Made under `parent` with the image "REDDISK" and its size.
    explicit TBulletRed(TSprite *parent);
    ~TBulletRed() override;
    const char *ClassName() const override { return "TBulletRed"; }

  protected:
    void DoMove(int lagCount) override;
};

class TBulletBlue : public TBullet
{
  public:
    explicit TBulletBlue(TSprite *parent);
    ~TBulletBlue() override;
    const char *ClassName() const override { return "TBulletBlue"; }

  protected:
    void DoMove(int lagCount) override;
};

class TBlood : public TImageSprite
{
  public:
    using TImageSprite::TImageSprite;
    const char *ClassName() const override { return "TBlood"; }

  protected:
    void DoMove(int lagCount) override;
};

// Velocity arithmetic held at the signed 32-bit range: a disk that kills again
// and again would otherwise overflow.
std::int32_t NegatedVelocity(std::int32_t v);
std::int32_t TripledBackVelocity(std::int32_t v); // -3 x v
