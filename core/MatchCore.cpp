#include "core/MatchCore.h"

#include "platform/TPictureCollection.h"

#include <QRect>
#include <utility>

MatchCore::MatchCore(TPictureCollection &images, int surfaceWidth, int surfaceHeight)
    : images_(images), engine_(*this), surfaceWidth_(surfaceWidth), surfaceHeight_(surfaceHeight)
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
    displayChanged();
}

void MatchCore::PlayWave(const QString &name, bool wait)
{
    MatchEvent e;
    e.kind = MatchEvent::Kind::Sound;
    e.sound = name;
    e.wait = wait;
    events_.push_back(std::move(e));
}

void MatchCore::stopWave(const QString &name)
{
    MatchEvent e;
    e.kind = MatchEvent::Kind::StopSound;
    e.sound = name;
    events_.push_back(std::move(e));
}

void MatchCore::setTimer(bool enabled)
{
    if (display_.timerOn == enabled)
        return;
    display_.timerOn = enabled;
    MatchEvent e;
    e.kind = MatchEvent::Kind::Timer;
    e.timerOn = enabled;
    events_.push_back(e);
}

// The window shows the display as it is when it plays the events: one event
// stands for every change up to the next sound or timer switch.
void MatchCore::displayChanged()
{
    if (events_.empty() || events_.back().kind != MatchEvent::Kind::Display)
        events_.push_back({});
}

MatchEvents MatchCore::TakeEvents()
{
    return std::exchange(events_, {});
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
    if (timerChanged) {
        MatchEvent e;
        e.kind = MatchEvent::Kind::Timer;
        e.timerOn = display_.timerOn;
        events_.push_back(e);
    }
    displayChanged();
}
