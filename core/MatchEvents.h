#pragma once
// What a match did that its window plays or shows, as data: a frame or a call
// of the match collects them in the order they happened, and whoever runs it
// plays them (the window) or drops them (a frame run again, a test, a tool).
#include <QString>
#include <cstdint>
#include <vector>

struct MatchEvent {
    enum class Kind : std::uint8_t {
        Sound,     // play `sound`; `wait` as the sound list takes it (the looped hum)
        Display,   // a caption, the banner or the winner panel changed: show MatchCore::Display()
        Timer,     // the frame timer's switch changed to `timerOn`
        StopSound, // stop every copy of `sound` that plays (the hum, under the modern rules)
    };
    Kind kind = Kind::Display;
    QString sound;
    bool wait = false;
    bool timerOn = false;
    // Sound: an earlier run of the same frame started it already (a net match runs
    // a frame again after a correction); whoever plays the events tells it but
    // does not start it again.
    bool startedBefore = false;
    bool operator==(const MatchEvent &) const = default;
};

using MatchEvents = std::vector<MatchEvent>;
