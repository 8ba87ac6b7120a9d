#pragma once
// The state of a match, shared by the window's handlers and every sprite class.
// Sprites never call one another: fighters, disks and blood marks meet only here.
// Program start gives every variable zero, false or empty; nothing resets them
// as a group.
#include <QString>
#include <cstdint>

extern bool RedShot;  // red's disk is out: thrown and not yet caught
extern bool RedGuard; // red holds its disk before it: blocks blue disks, ends red ones
extern bool BlueShot;
extern bool BlueGuard;
extern bool RedDead; // red is down until its player brings it back
extern bool BlueDead;
extern bool BloodClear; // while set, every blood mark removes itself
extern bool SoundOff;   // while set, throw, death and hum sounds are not played
extern bool RedPlays;   // red was ticked as human at some match start; never cleared
extern bool BluePlays;
extern double RedX, RedY; // the red fighter's top-left corner, recorded every step
extern double BlueX, BlueY;
extern std::int32_t RedFrags;
extern std::int32_t BlueFrags;
extern std::int32_t FragLimit;
extern QString RedName;
extern QString BlueName;

// Back to the state of program start (the program itself never does this; tests do).
void ResetMatchState();
