#pragma once
// The arena's own sprite class: a force-field bar. It has nothing of its own and
// only runs the frame animation.
#include "platform/SpriteEngine.h"

class TSPole : public TImageSprite
{
  public:
    using TImageSprite::TImageSprite;
    const char *ClassName() const override { return "TSPole"; }
};
