// The match: its start, the frame and victory, the ways of leaving play, the
// events it collects for the window, and its snapshots.
#include "core/MatchCore.h"

#include "core/Arena.h"
#include "core/Disks.h"
#include "core/Fighters.h"
#include "core/Sides.h"
#include "platform/Convert.h"
#include "platform/FrameDrawing.h"
#include "platform/TPictureCollection.h"

#include <QPainter>
#include <QRect>
#include <cstring>
#include <utility>

namespace
{

constexpr int kBannerFullSize = 60;      // points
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
    recordX = fighter.X;
    recordY = fighter.Y;
}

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

// ---- match start: the settings go into the match state, the frames begin, and
// the arena is built; nothing of an earlier match is removed

void MatchCore::TakeSettings(const MatchSettings &settings)
{
    setTimer(true);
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
    if (settings.redPlays)
        state_.RedPlays = true;
    if (settings.bluePlays)
        state_.BluePlays = true;
    // Each start decides anew who steers; the computer's own generator starts here.
    const auto computer = [&](bool wanted, bool red) -> std::optional<ComputerPlayer> {
        if (!wanted)
            return std::nullopt;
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
    while (!root.Children().empty())
        delete root.Children().back();
    state_.RedFrags = 0;
    state_.BlueFrags = 0;
    state_.RedShot = false;
    state_.BlueShot = false;
    state_.RedDead = false;
    state_.BlueDead = false;
    // Only this start's sides play.
    state_.RedPlays = settings.redPlays;
    state_.BluePlays = settings.bluePlays;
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

void MatchCore::BuildArena()
{
    display_.lbRedN = state_.RedName;
    display_.lbBlueN = state_.BlueName;
    displayChanged();
    state_.BloodClear = false;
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

    auto *floor = new TBackgroundSprite(&root);
    floor->SetMapSize(1, 1);
    floor->Image = &images_.Find(QStringLiteral("BGR"));
    floor->SetZ(-2);
    floor->Tile = true;
}

void MatchCore::StartMatch(const MatchSettings &settings)
{
    TakeSettings(settings);
    BuildArena();
}

// ---- the frame, victory and the ways of leaving play

// A side at the limit: the winner screen, its banner growing one point a frame
// until it is full size, which stops the frames.
void MatchCore::showWinner(QRgb colour, const QString &caption)
{
    display_.winnerShown = true;
    display_.bannerColour = colour;
    display_.bannerCaption = caption;
    if (display_.bannerSize >= kBannerFullSize)
        setTimer(false);
    else
        display_.bannerSize = display_.bannerSize + 1;
    displayChanged();
}

MatchEvents MatchCore::Frame(const TDXInputStates &states, std::int32_t lagCount, QImage *surface)
{
    if (!surface) {
        runFrame(states, lagCount, nullptr);
        return TakeEvents();
    }
    FrameDrawing drawn;
    runFrame(states, lagCount, &drawn);
    QPainter painter(surface);
    drawn.PaintAll(painter, surface->rect());
    return TakeEvents();
}

MatchEvents MatchCore::Frame(const TDXInputStates &states, std::int32_t lagCount,
                             FrameDrawing &frame)
{
    runFrame(states, lagCount, &frame);
    return TakeEvents();
}

void MatchCore::runFrame(const TDXInputStates &states, std::int32_t lagCount, FrameDrawing *frame)
{
    states_ = states;
    if (redComputer_ || blueComputer_) {
        // A computer side's own keys and joystick count for nothing.
        const ComputerView view = View();
        for (std::optional<ComputerPlayer> *computer : {&redComputer_, &blueComputer_}) {
            if (!*computer)
                continue;
            states_ &= ~OwnStateSet(SideOf((*computer)->Red()));
            states_ |= (*computer)->Decide(view, lagCount);
        }
    }
    engine_.Move(lagCount);
    engine_.Dead();
    if (frame)
        frame->Fill(qRgb(0, 0, 0));
    engine_.Draw(frame);
    // Equality, not "at least": a count that passed the limit never wins.
    if (state_.BlueFrags == state_.FragLimit)
        showWinner(qRgb(0, 0, 255), QStringLiteral("Cиний !!!")); // Latin C first
    if (state_.RedFrags == state_.FragLimit)
        showWinner(qRgb(255, 0, 0), QStringLiteral("Крассный !!!"));
}

ComputerView MatchCore::View() const
{
    ComputerView view;
    view.width = surfaceWidth_;
    view.height = surfaceHeight_;
    const auto fighterOf = [this](const ArenaSide &side) -> ComputerFighter {
        return {state_.*side.plays, state_.*side.x,     state_.*side.y,
                state_.*side.dead,  state_.*side.guard, state_.*side.shot};
    };
    view.red = fighterOf(kRedSide);
    view.blue = fighterOf(kBlueSide);
    for (const TSprite *sprite : engine_.Root().Children()) {
        // By class name, which is cheaper than casting every sprite of the arena.
        const char *name = sprite->ClassName();
        if (std::strncmp(name, "TGamer", 6) == 0) {
            // Where the fighter stands now; of two fighters of a side, the later
            // one, whose place the side's record holds.
            ComputerFighter &fighter = name[6] == 'R' ? view.red : view.blue;
            fighter.x = sprite->X;
            fighter.y = sprite->Y;
        } else if (std::strncmp(name, "TBullet", 7) == 0) {
            const auto *disk = static_cast<const TBullet *>(sprite);
            view.disks.push_back(
                {name[7] == 'R', disk->X, disk->Y, disk->VelocityX, disk->VelocityY});
        }
    }
    return view;
}

void MatchCore::Escape()
{
    if (modern_)
        stopWave(QStringLiteral("POLE"));
    else
        state_.SoundOff = true;
    setTimer(false);
}

void MatchCore::Restart()
{
    state_.RedFrags = 0;
    state_.BlueFrags = 0;
    setTimer(true);
    display_.winnerShown = false;
    if (modern_) {
        SetFragCaption(true, 0);
        SetFragCaption(false, 0);
    }
    displayChanged();
}

// As Escape, and the winner screen goes.
void MatchCore::ToMenu()
{
    Escape();
    display_.winnerShown = false;
    displayChanged();
}

void MatchCore::Call(MatchCall call)
{
    switch (call) {
    case MatchCall::Escape:
        Escape();
        break;
    case MatchCall::Restart:
        Restart();
        break;
    case MatchCall::Menu:
        ToMenu();
        break;
    case MatchCall::Run:
        break;
    }
}

// ---- the match as a value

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

MatchCore::Aside MatchCore::PutAside()
{
    Aside aside{Save(), modern_};
    Restore(Snapshot{}); // a new core holds no sprite and every field as it starts
    modern_ = false;
    return aside;
}

void MatchCore::TakeBack(const Aside &aside)
{
    Restore(aside.snapshot);
    modern_ = aside.modern;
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
