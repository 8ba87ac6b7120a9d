#include "desktop/TDXTimer.h"

#include "desktop/Application.h"

#include <chrono>

namespace
{
constexpr int kRetryWhileReportingMs = 20;

std::uint64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return std::uint64_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

TDXTimer::TDXTimer(QObject *parent) : QObject(parent), clock_(steadyMilliseconds)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TDXTimer::Tick);
}

void TDXTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (enabled) {
        reference_ = clock32();
        schedule();
    } else {
        timer_.stop();
    }
}

void TDXTimer::SetPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    if (paused_) {
        timer_.stop();
    } else {
        reference_ = clock32();
        schedule();
    }
}

void TDXTimer::SetFrameRate(int framesPerSecond)
{
    frameRate_ = framesPerSecond < 0 ? 0 : framesPerSecond;
}

void TDXTimer::SetManual(bool manual)
{
    manual_ = manual;
    if (manual_)
        timer_.stop();
    else
        schedule();
}

void TDXTimer::SetClock(Clock clock)
{
    clock_ = std::move(clock);
    reference_ = clock32();
}

std::int32_t TDXTimer::LagCountNow() const
{
    return lagCountAt(clock32());
}

std::int32_t TDXTimer::lagCountAt(std::uint32_t now) const
{
    // Unsigned 32-bit difference, so the clock's wrap-around does no harm.
    const auto lag = std::int32_t(now - reference_);
    return lag < 1 ? 1 : lag;
}

void TDXTimer::Tick()
{
    if (!enabled_ || paused_)
        return;
    if (Application::ReportingError()) {
        // The box runs a loop of its own; frames resume once it is closed, and
        // their LagCount then counts the time it was up.
        timer_.start(kRetryWhileReportingMs);
        return;
    }
    // One read of the clock: the new reference is the very moment the lag ends at,
    // so no time falls between two ticks.
    const std::uint32_t now = clock32();
    const std::int32_t lag = lagCountAt(now);
    reference_ = now;
    if (OnTimer)
        OnTimer(lag);
    schedule();
}

void TDXTimer::schedule()
{
    if (!enabled_ || manual_ || paused_)
        return;
    // Paced: wait (without spinning) until a frame's time has passed since the
    // previous tick. Uncapped: a 0 ms timer, which fires whenever the loop is idle.
    int wait = 0;
    if (frameRate_ > 0) {
        const std::uint32_t frameMs = std::uint32_t(1000 / frameRate_);
        const std::uint32_t elapsed = clock32() - reference_;
        wait = elapsed >= frameMs ? 0 : int(frameMs - elapsed);
    }
    timer_.start(wait);
}
