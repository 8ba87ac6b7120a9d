#pragma once
// The state of a match: what fighters, disks and blood marks read and set.
// Sprites never call one another; they meet only here. A new match core starts
// with every variable zero, false or empty; nothing resets them as a group.
#include <QString>
#include <cstdint>

struct MatchState {
    bool RedShot = false;  // red's disk is out: thrown and not yet caught
    bool RedGuard = false; // red holds its disk before it: blocks blue disks, ends red ones
    bool BlueShot = false;
    bool BlueGuard = false;
    bool RedDead = false; // red is down until its player brings it back
    bool BlueDead = false;
    bool BloodClear = false; // while set, every blood mark removes itself
    bool SoundOff = false;   // while set, throw, death and hum sounds are not played
    bool RedPlays = false;   // red was ticked as human at some match start; never cleared
    bool BluePlays = false;
    double RedX = 0, RedY = 0; // the red fighter's top-left corner, recorded every step
    double BlueX = 0, BlueY = 0;
    std::int32_t RedFrags = 0;
    std::int32_t BlueFrags = 0;
    std::int32_t FragLimit = 0;
    QString RedName;
    QString BlueName;
    std::uint32_t RandSeed = 0; // the respawn generator (see RandomPlace.h)
    bool operator==(const MatchState &) const = default;
};

// Whether a field is written in the trace (the generator's seed is not).
enum class Traced : bool { No, Yes };

// The one list of the state's fields, in their fixed order: the checksum and the
// trace are made from it. `visit(name, field, traced)` is called for each;
// `State` is MatchState or const MatchState. A new field goes here and above.
template <class State, class Visit> void ForEachField(State &s, Visit &&visit)
{
    visit("RedShot", s.RedShot, Traced::Yes);
    visit("RedGuard", s.RedGuard, Traced::Yes);
    visit("BlueShot", s.BlueShot, Traced::Yes);
    visit("BlueGuard", s.BlueGuard, Traced::Yes);
    visit("RedDead", s.RedDead, Traced::Yes);
    visit("BlueDead", s.BlueDead, Traced::Yes);
    visit("BloodClear", s.BloodClear, Traced::Yes);
    visit("SoundOff", s.SoundOff, Traced::Yes);
    visit("RedPlays", s.RedPlays, Traced::Yes);
    visit("BluePlays", s.BluePlays, Traced::Yes);
    visit("RedX", s.RedX, Traced::Yes);
    visit("RedY", s.RedY, Traced::Yes);
    visit("BlueX", s.BlueX, Traced::Yes);
    visit("BlueY", s.BlueY, Traced::Yes);
    visit("RedFrags", s.RedFrags, Traced::Yes);
    visit("BlueFrags", s.BlueFrags, Traced::Yes);
    visit("FragLimit", s.FragLimit, Traced::Yes);
    visit("RedName", s.RedName, Traced::Yes);
    visit("BlueName", s.BlueName, Traced::Yes);
    visit("RandSeed", s.RandSeed, Traced::No);
}
