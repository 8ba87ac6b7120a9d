#include "core/MatchCore.h"

#include "platform/TPictureCollection.h"

#include <QRect>

MatchCore::MatchCore(TPictureCollection &images, MatchServices &services, int surfaceWidth,
                     int surfaceHeight)
    : images_(images), services_(services), engine_(*this), surfaceWidth_(surfaceWidth),
      surfaceHeight_(surfaceHeight)
{
    engine_.SetSurfaceRect(QRect(0, 0, surfaceWidth, surfaceHeight));
}

MatchCore &MatchOf(const TSprite &sprite)
{
    return static_cast<MatchEngine *>(sprite.Engine())->Match;
}

TPictureCollectionItem &MatchCore::GiveImage(TImageSprite &sprite, const QString &image)
{
    TPictureCollectionItem &item = images_.Find(image);
    sprite.Image = &item;
    sprite.Width = item.Width();
    sprite.Height = item.Height();
    return item;
}

void MatchCore::SetFragCaption(bool red, std::int32_t frags)
{
    (red ? display_.lbRed : display_.lbBlue) = QStringLiteral("Фраги : ") + QString::number(frags);
    services_.DisplayChanged();
}

void MatchCore::setTimer(bool enabled)
{
    if (display_.timerOn == enabled)
        return;
    display_.timerOn = enabled;
    services_.SetTimerEnabled(enabled);
}

Snapshot MatchCore::Save() const
{
    Snapshot s;
    s.state = state_;
    s.display = display_;
    SaveSprites(engine_, images_, s);
    s.redComputer = redComputer_;
    s.blueComputer = blueComputer_;
    return s;
}

void MatchCore::Restore(const Snapshot &snapshot)
{
    RestoreSprites(snapshot, engine_, images_);
    state_ = snapshot.state;
    redComputer_ = snapshot.redComputer;
    blueComputer_ = snapshot.blueComputer;
    const bool timerChanged = display_.timerOn != snapshot.display.timerOn;
    display_ = snapshot.display;
    if (timerChanged)
        services_.SetTimerEnabled(display_.timerOn);
    services_.DisplayChanged();
}
