/*
 * Drives a match without a window: each call into the match is followed by copying its events into
 * one recorder, which tests then inspect. Sounds, stops and timer switches keep their order within
 * their own lists, while display changes are only counted.
 */
#include "CoreFixture.h"

#include "assets/Catalogue.h"

#include <cstring>

TDXInputStates StatesOf(std::initializer_list<int> states)
{
    TDXInputStates on;
    for (int s : states)
        on.set(size_t(s));
    return on;
}

void RecordedEvents::Add(const MatchEvents &events)
{
    for (const MatchEvent &e : events) {
        switch (e.kind) {
        case MatchEvent::Kind::Sound:
            sounds.push_back(e.sound);
            break;
        case MatchEvent::Kind::Display:
            ++displayChanges;
            break;
        case MatchEvent::Kind::Timer:
            timerSwitches.push_back(e.timerOn);
            break;
        case MatchEvent::Kind::StopSound:
            stopped.push_back(e.sound);
            break;
        }
    }
}

void CoreFixture::SetUp()
{
    // Replaces any earlier match but keeps the recorded events, so a test that calls this again
    // must clear them itself.
    match = std::make_unique<MatchCore>(CatalogueImages());
}

void CoreFixture::startMatch(const QString &fragLimit, bool red, bool blue)
{
    match->StartMatch({fragLimit, QStringLiteral("Player1"), QStringLiteral("Player2"), red, blue});
    // Start events are collected here, so they are already in the record before the first frame.
    recordEvents();
}

void CoreFixture::frame(std::initializer_list<int> states, int lagCount)
{
    events.Add(match->Frame(StatesOf(states), lagCount, &surface));
}

void CoreFixture::frames(int count, std::initializer_list<int> states, int lagCount)
{
    for (int i = 0; i < count; ++i)
        frame(states, lagCount);
}

std::vector<TSprite *> CoreFixture::sprites(const char *className) const
{
    std::vector<TSprite *> found;
    // Looks only at the root's direct children and needs the exact class name.
    for (TSprite *s : match->Engine().Root().Children())
        if (std::strcmp(s->ClassName(), className) == 0)
            found.push_back(s);
    return found;
}
