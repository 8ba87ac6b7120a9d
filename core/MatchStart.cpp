// Match start: the settings go into the match state, the frames begin, and the
// arena is built. Nothing of an earlier match is removed.
#include "core/Arena.h"
#include "core/Fighters.h"
#include "core/MatchCore.h"
#include "core/RandomPlace.h"
#include "platform/Convert.h"
#include "platform/TPictureCollection.h"

namespace
{

constexpr double kAnimationSpeed = 0.01; // frames per millisecond

// A side that plays: its new fighter at its start place, guarding and alive.
void placeFighter(MatchCore &match, TImageSprite &fighter, const char *image, double x, double y,
                  bool &guard, bool &dead, double &recordX, double &recordY)
{
    match.GiveImage(fighter, QString::fromLatin1(image));
    fighter.X = x;
    fighter.Y = y;
    guard = true;
    dead = false;
    // The record is filled at once, so it holds the start place before the fighter's first step
    // writes it.
    recordX = fighter.X;
    recordY = fighter.Y;
}

// Adds one animated bar under the root, which holds it from then on; the animation loops through
// the whole pattern count of its sheet.
void makeBar(MatchCore &match, const char *image, double x, double y)
{
    auto *bar = new TSPole(&match.Engine().Root());
    TPictureCollectionItem &item = match.GiveImage(*bar, QString::fromLatin1(image));
    bar->X = x;
    bar->Y = y;
    bar->AnimCount = item.PatternCount();
    bar->AnimLooped = true;
    bar->AnimSpeed = kAnimationSpeed;
}

} // namespace

void MatchCore::TakeSettings(const MatchSettings &settings)
{
    setTimer(true);
    // A bad number raises here: the timer is already on, while the old limit, rules, names and
    // sprites are untouched.
    state_.FragLimit = StrToInt(settings.fragLimit);
    modern_ = settings.modernRules;
    if (modern_) {
        startAfresh(settings);
    } else if (display_.bannerWhole) {
        // The game's own rules after a modern match: its own looks again.
        const MatchDisplay fresh;
        display_.blueCaptionColour = fresh.blueCaptionColour;
        display_.bannerWhole = false;
        displayChanged();
    }
    state_.RedName = settings.redName;
    state_.BlueName = settings.blueName;
    // A tick only switches a side on. Under the game's own rules a side that played earlier plays
    // on with its box clear; under the modern rules startAfresh has already set both flags to the
    // boxes.
    if (settings.redPlays)
        state_.RedPlays = true;
    if (settings.bluePlays)
        state_.BluePlays = true;
    // Each start decides anew who steers; the computer's own generator starts here.
    const auto computer = [&](bool wanted, bool red) -> std::optional<ComputerPlayer> {
        if (!wanted)
            return std::nullopt;
        // The last term sets the two sides apart: computerSeed 0 and RandSeed 5 give 0 ^ 10 ^ 1 =
        // 11 for red and 0 ^ 10 ^ 2 = 8 for blue.
        const std::uint64_t seed = settings.computerSeed * 0x9e3779b97f4a7c15ull ^
                                   (std::uint64_t(state_.RandSeed) << 1) ^ (red ? 1 : 2);
        return ComputerPlayer(red, seed, red ? settings.redLevel : settings.blueLevel);
    };
    redComputer_ = computer(settings.redComputer, true);
    blueComputer_ = computer(settings.blueComputer, false);
}

void MatchCore::startAfresh(const MatchSettings &settings)
{
    TSprite &root = engine_.Root();
    // The loop relies on a deleted sprite leaving its parent's list.
    while (!root.Children().empty())
        delete root.Children().back();
    state_.RedFrags = 0;
    state_.BlueFrags = 0;
    // A shot flag left set would keep fighterStep from throwing in the new match.
    state_.RedShot = false;
    state_.BlueShot = false;
    state_.RedDead = false;
    state_.BlueDead = false;
    // Only this start's sides play.
    state_.RedPlays = settings.redPlays;
    state_.BluePlays = settings.bluePlays;
    // Start values are copied field by field, not as a whole display, because timerOn was just
    // switched on by TakeSettings and must stay so.
    const MatchDisplay fresh;
    display_.bannerCaption = fresh.bannerCaption;
    display_.bannerColour = fresh.bannerColour;
    display_.bannerSize = fresh.bannerSize;
    display_.winnerShown = false;
    display_.blueCaptionColour = kReadableBlue;
    display_.bannerWhole = true;
    SetFragCaption(true, 0);
    SetFragCaption(false, 0);
}

// Reads the names and the plays flags from the match state, so TakeSettings has to come first.
void MatchCore::BuildArena()
{
    display_.lbRedN = state_.RedName;
    display_.lbBlueN = state_.BlueName;
    displayChanged();
    state_.BloodClear = false;
    // Escape and ToMenu set this flag under the game's own rules; a new start lifts it.
    state_.SoundOff = false;

    makeBar(*this, "SPOLEV", 0, 0);
    makeBar(*this, "SPOLEV", 597, 0);
    makeBar(*this, "SPOLEH", 0, 0);
    makeBar(*this, "SPOLEH", 0, 578);

    TSprite &root = engine_.Root();
    if (state_.RedPlays)
        placeFighter(*this, *new TGamerRed(&root), "RedTip", 256, 64, state_.RedGuard,
                     state_.RedDead, state_.RedX, state_.RedY);
    if (state_.BluePlays)
        placeFighter(*this, *new TGamerBlue(&root), "BlueTip", 64, 512, state_.BlueGuard,
                     state_.BlueDead, state_.BlueX, state_.BlueY);

    // A one-cell map with Tile on repeats the sheet, and Z -2 puts the floor behind sprites of
    // higher Z although it is added last.
    auto *floor = new TBackgroundSprite(&root);
    floor->SetMapSize(1, 1);
    floor->Image = &images_.Find(QStringLiteral("BGR"));
    floor->SetZ(-2);
    floor->Tile = true;
}

// When TakeSettings raises, BuildArena is not reached and no sprite is added.
void MatchCore::StartMatch(const MatchSettings &settings)
{
    TakeSettings(settings);
    BuildArena();
}
