/*
 * Restores every picture at each surface set-up.
 */
#include "desktop/TDXImageList.h"

#include "desktop/TDXDraw.h"

void TDXImageList::SetDXDraw(TDXDraw *draw)
{
    // Keeps `this`, so the list must outlive draw's set-ups.
    draw->OnSurfaceMade.push_back([this](TDXDraw &) {
        for (int i = 0; i < Items.Count(); ++i)
            Items[i].Restore();
    });
}
