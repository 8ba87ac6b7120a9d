#pragma once
// The image list component: the picture collection bound to the play area, so
// that each set-up of its surface gives the items their surfaces again.
#include "platform/TPictureCollection.h"

class TDXDraw;

class TDXImageList
{
  public:
    void SetDXDraw(TDXDraw *draw);
    TPictureCollection Items;
};
