/*
 * Replays a match on a RollbackGame from the host's packets. Receive first needs a Welcome, which
 * sets the game's state and the number of the next frame, and then queues frames; checksums are
 * kept by frame number. Step takes frames from the queue, compares the checksum where one came,
 * and advances the game. Once end_ has a reason both do nothing more, so the first end is the one
 * kept.
 */
#include "net/WatchSession.h"

namespace net
{

namespace
{
constexpr std::uint64_t kTellEveryMs = 100; // how far it got, this often
// Bounds what the host can make this side store; a sum that comes when the map is full is dropped.
constexpr std::size_t kMostSums = 16;
// Frames waiting past this many are run four a call, until it has caught up.
constexpr std::size_t kCatchUpFrom = 25;
} // namespace

WatchSession::WatchSession(RollbackGame &game) : game_(game) {}

void WatchSession::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs)
{
    if (Ended())
        return;
    const std::optional<Packet> packet = Decode(bytes, Red);
    if (!packet) {
        ++stats_.dropped;
        return;
    }
    // Any packet that decodes counts as news, even one dropped below; SilenceMs measures from
    // here.
    lastNewsMs_ = nowMs;
    if (const auto *p = std::get_if<WelcomePart>(&*packet)) {
        if (welcome_) {
            ++stats_.dropped;
            return;
        }
        // The parts gather in reader_, and the game is not touched until Take returns a Welcome.
        if (const std::optional<Welcome> w = reader_.Take(*p))
            welcome(*w);
    } else if (const auto *p = std::get_if<Frames>(&*packet)) {
        onFrames(*p);
    } else if (const auto *p = std::get_if<Checksum>(&*packet)) {
        // A sum for a frame already run can no longer be compared. When a frame's sum is repeated,
        // emplace keeps the first.
        if (p->frame >= next_ && sums_.size() < kMostSums)
            sums_.emplace(p->frame, p->value);
        else
            ++stats_.dropped;
    } else if (const auto *p = std::get_if<Quit>(&*packet)) {
        end_ = {p->reason == QuitReason::Desync ? EndReason::Desync : EndReason::PeerLeft, p->frame,
                p->reason == QuitReason::Desync ? "the players' match went out of step"
                                                : "the match is over"};
    } else {
        ++stats_.dropped;
    }
}

void WatchSession::welcome(const Welcome &w)
{
    // The sum is checked on the decoded state, before Restore is called. welcome_ is set last, so
    // after a failure it stays empty.
    std::optional<std::any> state = game_.DecodeState(w.state);
    if (!state || game_.Checksum(*state) != w.checksum) {
        end_ = {EndReason::Broken, w.frame, "the match the host sent does not read back whole"};
        return;
    }
    try {
        game_.Restore(*state);
    } catch (const std::exception &) {
        end_ = {EndReason::Broken, w.frame, "the match the host sent is not one this game holds"};
        return;
    }
    welcome_ = w;
    next_ = w.frame;
}

void WatchSession::onFrames(const Frames &p)
{
    // The first frame not held yet: with next_ at 100 and 5 waiting it is 105, and a packet that
    // starts at 104 or 106 ends the session.
    const std::int64_t have = next_ + std::int64_t(frames_.size());
    // The host sends each frame once, in order, from the Welcome's frame on.
    if (!welcome_ || std::int64_t(p.first) != have) {
        end_ = {EndReason::Broken, have, "the host's frames came out of order"};
        return;
    }
    // Tested for the whole packet before its first frame is queued, so a packet is never taken in
    // part.
    if (frames_.size() + p.frames.size() > kMostWaiting) {
        end_ = {EndReason::Broken, have, "the host sent more frames than a watcher keeps"};
        return;
    }
    for (const FrameEntry &e : p.frames) {
        FrameInput in;
        in.states = UnpackStates(Red, e.red) | UnpackStates(Blue, e.blue);
        in.events[Red] = e.redEvent;
        in.events[Blue] = e.blueEvent;
        frames_.push_back(std::move(in));
    }
}

int WatchSession::Step(std::uint64_t nowMs)
{
    if (Ended() || !welcome_)
        return 0;
    // Told before this call's frames run, so next_ here is the first frame not run yet.
    if (nowMs - lastToldMs_ >= kTellEveryMs) {
        lastToldMs_ = nowMs;
        outbox_.push_back({Encode(Watched{std::uint32_t(next_)}), false});
    }
    // Chosen once a call: with 26 waiting four run and leave 22, so the next call runs one unless
    // more have come.
    const int most = frames_.size() > kCatchUpFrom ? 4 : 1;
    int ran = 0;
    for (; ran < most && !frames_.empty() && !Ended(); ++ran) {
        const FrameInput in = std::move(frames_.front());
        frames_.pop_front();
        // The host's sum of the match as it stood when this frame began.
        if (const auto sum = sums_.find(next_); sum != sums_.end()) {
            if (game_.Checksum(game_.Save()) != sum->second)
                end_ = {EndReason::Desync, next_,
                        "the watched match went out of step at frame " + std::to_string(next_)};
            // Sums for earlier frames go too, such as those that came before the Welcome moved
            // next_; otherwise they would go on taking up room in the map.
            sums_.erase(sums_.begin(), std::next(sum));
            if (Ended())
                break;
        }
        // RunningFrame gives a frame number only while Advance runs, and -1 outside it.
        running_ = next_;
        game_.Advance(in, true);
        running_ = -1;
        game_.Confirmed(next_, in);
        ++next_;
    }
    stats_.framesAhead = -double(frames_.size()); // how far behind the host's confirmed frames
    return ran;
}

} // namespace net
