// The frame, victory and the ways of leaving play.
#include "core/Disks.h"
#include "core/MatchCore.h"
#include "core/Sides.h"
#include "platform/FrameDrawing.h"

#include <QPainter>
#include <cstring>

namespace
{
constexpr int kBannerFullSize = 60; // points
} // namespace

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

void MatchCore::ToMenu()
{
    if (modern_)
        stopWave(QStringLiteral("POLE"));
    else
        state_.SoundOff = true;
    setTimer(false);
    display_.winnerShown = false;
    displayChanged();
}
