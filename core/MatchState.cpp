/*
 * Holds match variables at namespace scope, each starting at false, zero or empty, and one
 * function that puts them all back to those values, so a variable added here needs a line there
 * too.
 */
#include "core/MatchState.h"

bool RedShot = false;
bool RedGuard = false;
bool BlueShot = false;
bool BlueGuard = false;
bool RedDead = false;
bool BlueDead = false;
bool BloodClear = false;
bool SoundOff = false;
bool RedPlays = false;
bool BluePlays = false;
double RedX = 0, RedY = 0;
double BlueX = 0, BlueY = 0;
std::int32_t RedFrags = 0;
std::int32_t BlueFrags = 0;
std::int32_t FragLimit = 0;
QString RedName;
QString BlueName;

void ResetMatchState()
{
    RedShot = RedGuard = BlueShot = BlueGuard = false;
    RedDead = BlueDead = BloodClear = SoundOff = false;
    RedPlays = BluePlays = false;
    RedX = RedY = BlueX = BlueY = 0;
    RedFrags = BlueFrags = FragLimit = 0;
    RedName.clear();
    BlueName.clear();
}
