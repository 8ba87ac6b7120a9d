#pragma once
// The idle timer that drives the frames. While enabled it ticks whenever the
// message loop is idle, at most FrameRate times a second (0: no cap), and hands
// each tick the milliseconds since the previous one.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class TDXTimer : public QObject
{
    Q_OBJECT
  public:
    using Clock = std::function<std::uint64_t()>; // monotonic milliseconds
    explicit TDXTimer(QObject *parent = nullptr);

    bool Enabled() const { return enabled_; }
    // Switching to the state it is in does nothing; enabling restarts the time reference.
    void SetEnabled(bool enabled);

    // A paused timer keeps its switch but does not tick; going on restarts the
    // time reference, so the first frame after a pause does not count the pause.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }

    void SetFrameRate(int framesPerSecond);
    int FrameRate() const { return frameRate_; }
    void SetClock(Clock clock);
    // A timer driven from outside (demo playback): it keeps its switch but never
    // ticks by itself.
    void SetManual(bool manual);

    // Called with LagCount, at least 1.
    std::function<void(std::int32_t lagCount)> OnTimer;

    // The LagCount a tick now would get, from the 32-bit millisecond clock.
    std::int32_t LagCountNow() const;
    // One tick now (what the idle loop does): computes LagCount and calls OnTimer.
    void Tick();

  private:
    void schedule();
    std::int32_t lagCountAt(std::uint32_t now) const;
    std::uint32_t clock32() const { return std::uint32_t(clock_()); }

    bool enabled_ = false;
    bool manual_ = false;
    bool paused_ = false;
    int frameRate_ = 100;
    std::uint32_t reference_ = 0;
    Clock clock_;
    QTimer timer_;
};
