#pragma once
// A match without a window: the catalogue's sheets, a recorder of the match's
// events in place of the window, and a surface to draw on.
#include "core/Disks.h"
#include "core/Fighters.h"
#include "core/MatchCore.h"
#include "core/MatchState.h"
#include "platform/TPictureCollection.h"

#include <QImage>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

// What the match asked of its window, in place of the window playing it.
struct RecordedEvents {
    void Add(const MatchEvents &events);
    std::vector<QString> sounds;
    std::vector<bool> timerSwitches;
    std::vector<QString> stopped; // sounds the match asked to stop
    int displayChanges = 0;
};

class CoreFixture : public testing::Test
{
  protected:
    void SetUp() override;

    // A match start as "ОК" with the settings panel's texts.
    void startMatch(const QString &fragLimit = QStringLiteral("15"), bool red = true,
                    bool blue = true);
    // One frame with these input states on, drawn on `surface`; its events recorded.
    void frame(std::initializer_list<int> states = {}, int lagCount = 10);
    void frames(int count, std::initializer_list<int> states = {}, int lagCount = 10);

    // The sprites of one class, in the order they were made.
    std::vector<TSprite *> sprites(const char *className) const;
    template <class T> T *only(const char *className) const
    {
        auto found = sprites(className);
        EXPECT_EQ(found.size(), 1u) << className;
        return found.empty() ? nullptr : static_cast<T *>(found.front());
    }

    // The match's state, which a test may also set up by hand.
    MatchState &state() { return match->EditState(); }

    // Records the events of the match's calls since the last frame or record.
    void recordEvents() { events.Add(match->TakeEvents()); }

    RecordedEvents events;
    std::vector<QString> &soundsPlayed = events.sounds;
    std::unique_ptr<MatchCore> match;
    QImage surface{640, 620, QImage::Format_RGB32};
};

// A first match started with both sides playing: the two fighters at their places.
class MatchFixture : public CoreFixture
{
  protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        startMatch();
        red = only<TGamerRed>("TGamerRed");
        blue = only<TGamerBlue>("TGamerBlue");
    }
    TGamerRed *red = nullptr;
    TGamerBlue *blue = nullptr;
};

TDXInputStates StatesOf(std::initializer_list<int> states);
