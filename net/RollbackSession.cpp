#include "net/RollbackSession.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace net
{

namespace
{

constexpr double kFrameMs = 10.0;
// How far the peer may run past the input of ours it holds: its window and the
// time-sync slack. Its own input reaches its delay further. Anything farther is
// a lie or a fault and is dropped.
constexpr std::int64_t kSyncSlack = 4;
constexpr std::int64_t kMaxLead = kMaxWindow + kSyncSlack + kMaxDelay + 1;
// Packets that contradict what we hold, and nothing new for this long: what we
// hold was not the peer's, and the match cannot go on.
constexpr std::uint64_t kContradictedMs = 1000;
// The automatic delay is chosen again once a second, once this many round
// trips were measured.
constexpr std::int64_t kDelayEvery = 100;
constexpr int kFirstRoundTrips = 3;
// Each packet's figure of our lead moves the estimate this share of the way.
constexpr double kAheadSmoothing = 0.05;
// After waits for the peer to catch up, the lead is judged again only once
// they show in both peers' estimates: a round trip and this much more.
constexpr std::uint64_t kSyncSettleMs = 200;
// The peer's checksums we hold before ours are known.
constexpr std::size_t kMaxPendingSums = 16;
constexpr std::size_t kLossWindow = 256;

} // namespace

RollbackSession::RollbackSession(RollbackGame &game, SessionOptions options)
    : game_(game), options_(options), remoteSide_(Other(options.side))
{
    delay_ = std::clamp(options_.delay, 0, kMaxDelay);
    // The automatic delay leaves the rest of the round trip to the guesses.
    options_.window = options_.autoDelay ? kMaxWindow : std::clamp(options_.window, 1, kMaxWindow);
    options_.checksumEvery = std::max(options_.checksumEvery, 1);
    stats_.delay = delay_;
    // Frames below the delay have no local key at all.
    local_.resize(std::size_t(delay_));
    next_ = confirmed_ = localBase_ = peerAck_ = remoteBase_ = remoteConfirmed_ = ranBase_ =
        std::clamp<std::int64_t>(options_.startFrame, 0, kMaxFrame);
    // The host takes this side's packets again from here on.
    if (next_ > 0)
        Send(Resumed{std::uint32_t(next_)}, true);
}

void RollbackSession::PeerReplaced()
{
    // The peer gives its input again from the first frame that is not final.
    while (remoteKnownEnd() > remoteConfirmed_) {
        remoteEvents_.erase(remoteKnownEnd() - 1);
        remote_.pop_back();
    }
    remoteEvents_.erase(remoteEvents_.lower_bound(remoteConfirmed_), remoteEvents_.end());
    awaitedResume_ = remoteConfirmed_;
    peerAck_ = remoteConfirmed_;
    peerFrameKnown_ = false;
    peerAhead_ = ownAhead_ = 0;
    peerSums_.clear();
    recentSeqs_.clear();
    contradiction_.clear();
    lastContradictionMs_ = 0;
    // Our handlers from there on, which the new process never heard.
    for (std::int64_t f = std::max(remoteConfirmed_, localBase_); f < localKnownEnd(); ++f)
        if (const auto &ev = local_[std::size_t(f - localBase_)].event)
            Send(Event{std::uint32_t(f), *ev}, true);
}

bool RollbackSession::Send(const Packet &packet, bool reliable)
{
    try {
        outbox_.push_back({Encode(packet), reliable});
        return true;
    } catch (const std::invalid_argument &) {
        return false;
    }
}

void RollbackSession::contradicted(std::uint64_t nowMs, std::string what)
{
    // Dropped: a garbled or forged packet is answered by the peer's real ones.
    // If it was what we took first, the peer's real packets go on contradicting
    // it, and the match is ended for that (see Step).
    ++stats_.dropped;
    lastContradictionMs_ = nowMs;
    contradiction_ = std::move(what);
}

void RollbackSession::broken(const std::string &what)
{
    Send(Quit{QuitReason::Broken, std::uint32_t(std::min<std::int64_t>(next_, kMaxFrame))}, true);
    stop(EndReason::Broken, next_, "the other player's packets contradict each other: " + what);
}

void RollbackSession::stop(EndReason reason, std::int64_t frame, std::string message)
{
    if (Ended())
        return;
    end_ = {reason, frame, std::move(message)};
}

void RollbackSession::Leave(QuitReason reason)
{
    if (Ended())
        return;
    Send(Quit{reason, std::uint32_t(std::min<std::int64_t>(next_, kMaxFrame))}, true);
    stop(EndReason::Left, next_, "left the match");
}

// ---- what came in

void RollbackSession::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs)
{
    if (Ended())
        return;
    const std::optional<Packet> packet = Decode(bytes, remoteSide_);
    if (!packet) {
        ++stats_.dropped;
        return;
    }
    // A returning peer's new process speaks of the match once it has taken the
    // Welcome: what its fresh start said before is not of this match.
    if (const auto *resumed = std::get_if<Resumed>(&*packet)) {
        if (std::int64_t(resumed->frame) == awaitedResume_)
            awaitedResume_ = -1;
        return;
    }
    if (awaitedResume_ >= 0 &&
        (std::holds_alternative<Inputs>(*packet) || std::holds_alternative<Event>(*packet) ||
         std::holds_alternative<Checksum>(*packet))) {
        ++stats_.dropped;
        return;
    }
    if (auto *p = std::get_if<Hello>(&*packet)) {
        if (p->version != kProtocolVersion) {
            Send(Quit{QuitReason::Refused, 0}, true);
            stop(EndReason::Refused, 0, "the other player runs another version of the game");
            return;
        }
        peerHello_ = *p;
    } else if (auto *p = std::get_if<Settings>(&*packet)) {
        peerSettings_ = *p;
    } else if (auto *p = std::get_if<Inputs>(&*packet)) {
        onInputs(*p, nowMs);
    } else if (auto *p = std::get_if<Event>(&*packet)) {
        onEvent(*p, nowMs);
    } else if (auto *p = std::get_if<Checksum>(&*packet)) {
        onChecksum(*p);
    } else if (auto *p = std::get_if<Quit>(&*packet)) {
        switch (p->reason) {
        case QuitReason::Desync:
            stop(EndReason::Desync, p->frame,
                 "the match went out of step at frame " + std::to_string(p->frame));
            break;
        case QuitReason::Refused:
            stop(EndReason::Refused, 0, "the other player refused the match");
            break;
        case QuitReason::Broken:
            stop(EndReason::Broken, p->frame,
                 "the other player's game found our packets inconsistent");
            break;
        default:
            stop(EndReason::PeerLeft, p->frame, "the other player left the match");
        }
    } else if (auto *p = std::get_if<Ping>(&*packet)) {
        Send(Pong{p->stamp}, false);
    } else if (auto *p = std::get_if<Pong>(&*packet)) {
        const std::uint32_t now32 = std::uint32_t(nowMs - startMs_);
        const std::uint32_t rtt = now32 - p->stamp;
        if (rtt > 10'000) { // not a stamp of ours
            ++stats_.dropped;
            return;
        }
        onRoundTrip(double(rtt), peerHeardAtMs_ && p->stamp >= *peerHeardAtMs_);
    }
}

void RollbackSession::onRoundTrip(double rtt, bool whileBothRan)
{
    const auto smooth = [rtt](double &mean, double &jitter, bool first) {
        if (!first)
            jitter = 0.8 * jitter + 0.2 * std::abs(rtt - mean);
        mean = first ? rtt : 0.8 * mean + 0.2 * rtt;
    };
    smooth(stats_.roundTripMs, stats_.jitterMs, roundTrips_++ == 0);
    // The delay reads only pings sent once the peer ran: one that starts a
    // second later answers those it missed all at once, which is its start and
    // not the link.
    if (whileBothRan)
        smooth(linkRoundTripMs_, linkJitterMs_, linkRoundTrips_++ == 0);
}

void RollbackSession::onInputs(const Inputs &p, std::uint64_t nowMs)
{
    const std::int64_t first = p.first, end = first + std::int64_t(p.entries.size());
    const std::int64_t senderFrame = p.senderFrame;

    // The peer runs at most its window past the input of ours it has, and gives
    // its own input at most its delay ahead of its frame.
    if (senderFrame > localKnownEnd() + kMaxWindow + kSyncSlack ||
        end > senderFrame + kMaxDelay + 1) {
        ++stats_.dropped;
        return;
    }
    // The peer cannot hold frames of ours that we never sent, and what it said of
    // a frame stands: a packet that says otherwise is someone else's or garbled.
    if (p.ack > localKnownEnd()) {
        ++stats_.dropped;
        return;
    }
    for (std::int64_t f = std::max(first, remoteBase_); f < std::min(end, remoteKnownEnd()); ++f) {
        const RemoteEntry &held = remote_[std::size_t(f - remoteBase_)];
        const std::uint8_t e = p.entries[std::size_t(f - first)];
        if (held.bits != (e & kEntryStateBits) || held.hasEvent != bool(e & kEntryHasEvent)) {
            contradicted(nowMs, "its input of frame " + std::to_string(f) + " changed");
            return;
        }
    }
    const bool news = end > remoteKnownEnd() || std::int64_t(p.ack) > peerAck_ ||
                      !peerFrameKnown_ || senderFrame > peerFrame_;
    if (news) {
        // The loss figure counts packets lost while the link was up: after an
        // interruption it starts afresh.
        if (nowMs - lastNewsMs_ > options_.interruptMs)
            recentSeqs_.clear();
        lastNewsMs_ = nowMs;
    }
    // Packet loss: the share of sequence numbers in the recent range that came. A
    // number far from that range counts only on a packet with news (a repeat
    // with a forged number must not make the figure lie).
    const bool seqNear =
        recentSeqs_.empty() ||
        (std::int64_t(p.seq) + std::int64_t(kLossWindow) > std::int64_t(*recentSeqs_.rbegin()) &&
         std::int64_t(p.seq) < std::int64_t(*recentSeqs_.rbegin()) + 32);
    if ((seqNear || news) && !recentSeqs_.count(p.seq)) {
        if (!seqNear)
            recentSeqs_.clear();
        recentSeqs_.insert(p.seq);
        while (recentSeqs_.size() > kLossWindow ||
               *recentSeqs_.rbegin() - *recentSeqs_.begin() >= kLossWindow)
            recentSeqs_.erase(recentSeqs_.begin());
        const double span = double(*recentSeqs_.rbegin() - *recentSeqs_.begin() + 1);
        stats_.packetLoss = 1.0 - double(recentSeqs_.size()) / span;
    }
    // The acknowledgement of the peer's newest frame holds: a forged one is put
    // right by the next real packet, and we send again from there.
    if (!peerFrameKnown_ || senderFrame > peerFrame_ ||
        (senderFrame == peerFrame_ && std::int64_t(p.ack) > peerAck_))
        peerAck_ = p.ack;
    if (!peerFrameKnown_ || std::int64_t(p.senderFrame) >= peerFrame_) {
        const bool first = !peerFrameKnown_;
        peerFrame_ = p.senderFrame;
        peerAhead_ = p.ahead / 4.0;
        peerFrameKnown_ = true;
        if (first) // no ping of ours went out before our first step
            peerHeardAtMs_ = started_ ? std::uint32_t(nowMs - startMs_) : 0;
        // The peer's frame is news of now (half a round trip ago): the lead is
        // taken here, and stays what it was while nothing comes.
        const double lead =
            double(next_) - (double(peerFrame_) + stats_.roundTripMs / 2 / kFrameMs);
        ownAhead_ = first ? lead : ownAhead_ + kAheadSmoothing * (lead - ownAhead_);
    }
    // New entries are taken only where they join the ones we hold; the peer sends
    // from the oldest frame we have not acknowledged, so a gap is a late packet.
    if (first <= remoteKnownEnd()) {
        for (std::int64_t f = remoteKnownEnd(); f < end; ++f) {
            const std::uint8_t e = p.entries[std::size_t(f - first)];
            const bool hasEvent = e & kEntryHasEvent;
            if (!hasEvent && remoteEvents_.count(f)) {
                contradicted(nowMs,
                             "a handler at frame " + std::to_string(f) + " that its input lacks");
                remoteEvents_.erase(f); // the input came first in the match's own order
            }
            remote_.push_back({std::uint8_t(e & kEntryStateBits), hasEvent});
        }
    }
    updateRemoteConfirmed();
}

void RollbackSession::onEvent(const Event &p, std::uint64_t nowMs)
{
    const std::int64_t f = p.frame;
    auto held = remoteEvents_.find(f);
    if (held != remoteEvents_.end()) {
        if (!(held->second == p.event))
            contradicted(nowMs, "two handlers at frame " + std::to_string(f));
        return; // a repeat
    }
    if (f < remoteKnownEnd() && f >= remoteBase_ &&
        !remote_[std::size_t(f - remoteBase_)].hasEvent) {
        contradicted(nowMs, "a handler at frame " + std::to_string(f) + " that its input lacks");
        return;
    }
    if (f < remoteConfirmed_ || f >= localKnownEnd() + kMaxLead) {
        ++stats_.dropped;
        return;
    }
    remoteEvents_.emplace(f, p.event);
    updateRemoteConfirmed();
}

void RollbackSession::updateRemoteConfirmed()
{
    while (remoteConfirmed_ < remoteKnownEnd()) {
        const RemoteEntry &e = remote_[std::size_t(remoteConfirmed_ - remoteBase_)];
        if (e.hasEvent && !remoteEvents_.count(remoteConfirmed_))
            break;
        ++remoteConfirmed_;
    }
}

void RollbackSession::onChecksum(const Checksum &p)
{
    const std::int64_t f = p.frame;
    if (f % options_.checksumEvery != 0 || f > localKnownEnd() + kMaxLead || peerSums_.count(f) ||
        (f < confirmed_ && !ownSums_.count(f))) {
        ++stats_.dropped;
        return;
    }
    peerSums_.emplace(f, p.value);
    while (peerSums_.size() > kMaxPendingSums)
        peerSums_.erase(peerSums_.begin());
    compareChecksums();
}

void RollbackSession::compareChecksums()
{
    for (auto it = peerSums_.begin(); it != peerSums_.end();) {
        auto own = ownSums_.find(it->first);
        if (own == ownSums_.end()) {
            ++it;
            continue;
        }
        if (own->second != it->second) {
            const std::int64_t f = it->first;
            Send(Quit{QuitReason::Desync, std::uint32_t(f)}, true);
            stop(EndReason::Desync, f, "the match went out of step at frame " + std::to_string(f));
            return;
        }
        ownSums_.erase(own);
        it = peerSums_.erase(it);
    }
    while (ownSums_.size() > kMaxPendingSums)
        ownSums_.erase(ownSums_.begin());
}

// ---- frames

FrameInput RollbackSession::bestInput(std::int64_t frame) const
{
    FrameInput in;
    const LocalEntry &mine = local_[std::size_t(frame - localBase_)];
    in.states = UnpackStates(options_.side, mine.bits);
    in.events[options_.side] = mine.event;
    std::uint8_t theirs = lastRemoteBits_;
    if (frame < remoteKnownEnd()) {
        theirs = remote_[std::size_t(frame - remoteBase_)].bits;
        // The peer's handler runs only once every input up to its frame is final;
        // until then the frame is guessed without it, like any other.
        auto ev = remoteEvents_.find(frame);
        if (frame < remoteConfirmed_ && ev != remoteEvents_.end())
            in.events[remoteSide_] = ev->second;
    } else if (!remote_.empty()) {
        theirs = remote_.back().bits; // the same as its last known frame
    }
    in.states |= UnpackStates(remoteSide_, theirs);
    return in;
}

void RollbackSession::runFrame(std::int64_t frame, bool draw, bool fresh)
{
    const std::size_t at = std::size_t(frame - ranBase_);
    Ran &r = fresh ? ran_.emplace_back() : ran_[at];
    r.before = game_.Save();
    r.used = bestInput(frame);
    running_ = frame;
    game_.Advance(r.used, draw);
    running_ = -1;
}

void RollbackSession::correct(bool drawLast)
{
    std::int64_t wrong = next_;
    for (std::int64_t f = std::max(confirmed_, ranBase_); f < next_; ++f)
        if (!(ran_[std::size_t(f - ranBase_)].used == bestInput(f))) {
            wrong = f;
            break;
        }
    if (wrong == next_)
        return;
    game_.Restore(ran_[std::size_t(wrong - ranBase_)].before);
    for (std::int64_t f = wrong; f < next_; ++f)
        runFrame(f, drawLast && f == next_ - 1, false);
    const int depth = int(next_ - wrong);
    stats_.lastRollback = depth;
    stats_.maxRollback = std::max(stats_.maxRollback, depth);
    ++stats_.rollbacks;
    stats_.rolledBack += depth;
}

void RollbackSession::confirm()
{
    const std::int64_t upTo = std::min(next_, remoteConfirmed_);
    for (; confirmed_ < upTo; ++confirmed_) {
        const std::int64_t f = confirmed_;
        const Ran &r = ran_[std::size_t(f - ranBase_)];
        if (f % options_.checksumEvery == 0 && f > 0) {
            // The match as it stood when frame f began: every input before it is final.
            const std::uint64_t sum = game_.Checksum(r.before);
            ownSums_[f] = sum;
            Send(Checksum{std::uint32_t(f), sum}, true);
        }
        game_.Confirmed(f, r.used);
    }
    compareChecksums();
    // Forget what no correction can reach any more.
    while (ranBase_ < confirmed_) {
        ran_.pop_front();
        ++ranBase_;
    }
    // The peer's input is kept a little longer, so that a repeat of it that says
    // otherwise is caught.
    while (remoteBase_ < confirmed_ - kMaxEntries && !remote_.empty()) {
        lastRemoteBits_ = remote_.front().bits;
        remote_.pop_front();
        remoteEvents_.erase(remoteBase_);
        ++remoteBase_;
    }
    // Our own input is kept a little past the peer's acknowledgement, so that it
    // can be sent again if that acknowledgement was not the peer's.
    while (localBase_ < std::min(confirmed_, peerAck_) - kMaxEntries) {
        local_.pop_front();
        ++localBase_;
    }
}

bool RollbackSession::handlerAt(std::int64_t frame) const
{
    const bool remote = frame >= remoteBase_ && frame < remoteKnownEnd() &&
                        remote_[std::size_t(frame - remoteBase_)].hasEvent;
    return remote || (frame < localKnownEnd() && local_[std::size_t(frame - localBase_)].event);
}

void RollbackSession::chooseDelay()
{
    if (!options_.autoDelay || linkRoundTrips_ < kFirstRoundTrips || next_ % kDelayEvery != 0 ||
        next_ == delayChosenAt_)
        return;
    delayChosenAt_ = next_;
    // The peer's input comes half a round trip late, later with jitter. The
    // window guesses as much of that as it holds; the delay takes the rest. A
    // frame that waits for a late packet now and then only runs a little later
    // (the pump catches up), which costs a key less than a frame of delay does.
    const double late = (linkRoundTripMs_ / 2 + 2 * linkJitterMs_) / kFrameMs;
    const int want = std::clamp(int(std::ceil(late)) - options_.window, 0, kMaxDelay);
    // One frame a step: a key is never lost to the change, nor two frames given one.
    delay_ += want > delay_ ? 1 : want < delay_ ? -1 : 0;
    stats_.delay = delay_;
}

void RollbackSession::showedKey(std::uint64_t nowMs)
{
    // The frame just drawn is the first to show this side's key of its own.
    const LocalEntry &mine = local_[std::size_t(next_ - localBase_)];
    if (!mine.read || nowMs < mine.takenMs)
        return;
    const std::uint64_t lag = nowMs - mine.takenMs;
    ++stats_.keysShown;
    stats_.keyLagMs += (double(lag) - stats_.keyLagMs) / double(stats_.keysShown);
    stats_.keyLagMaxMs = std::max(stats_.keyLagMaxMs, lag);
}

void RollbackSession::takeLocal(const LocalSource &local, std::uint64_t nowMs)
{
    // This side's input for the frame `delay` ahead, once per frame; when the
    // delay grows by one, the frame between is asked for too.
    while (localKnownEnd() <= next_ + delay_) {
        LocalFrame given = local(localKnownEnd());
        if (given.held)
            break;
        if (given.event && FitsWire(*given.event))
            pendingEvents_.push_back(std::move(given.event));
        LocalEntry mine{PackStates(options_.side, given.states), std::nullopt, true, nowMs};
        if (!pendingEvents_.empty()) {
            mine.event = std::move(pendingEvents_.front());
            pendingEvents_.pop_front();
            Send(Event{std::uint32_t(localKnownEnd()), *mine.event}, true);
        }
        local_.push_back(std::move(mine));
    }
}

RollbackSession::Tick RollbackSession::Step(const TDXInputStates &local,
                                            std::optional<HandlerEvent> event, std::uint64_t nowMs)
{
    if (event && FitsWire(*event) && !Ended())
        pendingEvents_.push_back(std::move(event));
    return Step([&local](std::int64_t) { return LocalFrame{local, std::nullopt}; }, nowMs);
}

RollbackSession::Tick RollbackSession::Step(const LocalSource &local, std::uint64_t nowMs)
{
    if (!started_) {
        started_ = true;
        startMs_ = lastNewsMs_ = nowMs;
        lastPingMs_ = nowMs - options_.pingEveryMs;
    }
    stats_.runMs = nowMs - startMs_;
    if (Ended())
        return Tick::Ended;
    if (SilenceMs(nowMs) > kContradictedMs && lastContradictionMs_ > lastNewsMs_) {
        broken(contradiction_);
        return Tick::Ended;
    }
    if (SilenceMs(nowMs) > options_.timeoutMs) {
        stop(EndReason::Lost, next_,
             "no word from the other player for " + std::to_string(options_.timeoutMs / 1000) +
                 " s");
        return Tick::Ended;
    }
    if (nowMs - lastPingMs_ >= options_.pingEveryMs) {
        lastPingMs_ = nowMs;
        Send(Ping{std::uint32_t(nowMs - startMs_)}, false);
    }
    const bool interrupted = Interrupted(nowMs);
    if (interrupted && !wasInterrupted_)
        ++stats_.interruptions;
    wasInterrupted_ = interrupted;
    // Each side's own estimate is off by where it stands in its tick; the mean of
    // ours and the peer's (negated) is not.
    stats_.framesAhead = (ownAhead_ - peerAhead_) / 2;
    chooseDelay();
    takeLocal(local, nowMs);

    // A frame with a handler runs only once every input up to it is final, so no
    // correction ever goes back across a handler: it runs once on each peer. (A
    // handler the peer announced for a frame already run on a guess runs in the
    // correction that its last missing input brings.)
    Tick tick = Tick::Ran;
    if (next_ - remoteConfirmed_ >= options_.window || localKnownEnd() <= next_ ||
        (handlerAt(next_) && remoteConfirmed_ <= next_))
        tick = Tick::WaitedForInput;
    else if (syncWaitsLeft_ > 0 ||
             (stats_.framesAhead > options_.maxAhead && nowMs >= syncAgainMs_)) {
        // The peer ahead waits its whole lead at once, then lets the estimates
        // settle, so that the two stay within a frame without overshooting.
        if (syncWaitsLeft_ == 0) {
            // At most the slack the peer is allowed: its own figure could be a lie.
            syncWaitsLeft_ =
                int(std::clamp<long>(std::lround(stats_.framesAhead), 1, long(kSyncSlack)));
            syncAgainMs_ = nowMs + std::uint64_t(syncWaitsLeft_ * kFrameMs + stats_.roundTripMs) +
                           kSyncSettleMs;
        }
        --syncWaitsLeft_;
        tick = Tick::WaitedForSync;
    }

    // Every frame run is put right before any is confirmed: a frame is final only
    // when its latest run had its final input.
    correct(tick != Tick::Ran);
    confirm();
    if (tick == Tick::Ran) {
        runFrame(next_, true, true);
        showedKey(nowMs);
        ++next_;
        confirm();
    } else {
        ++stats_.waits;
    }
    sendInputs(nowMs);
    return Ended() ? Tick::Ended : tick;
}

void RollbackSession::sendInputs(std::uint64_t nowMs)
{
    // A tick that brings nothing new (a wait, stepped again each time the pump
    // looks) says it again once a frame slot, as a running match does: enough
    // to get over a lost packet, and no more packets than frames.
    const std::array<std::int64_t, 3> says{next_, localKnownEnd(), remoteKnownEnd()};
    if (says == lastSaid_ && nowMs < lastInputsMs_ + std::uint64_t(kFrameMs))
        return;
    lastSaid_ = says;
    lastInputsMs_ = nowMs;
    Inputs p;
    p.seq = sendSeq_++;
    p.senderFrame = std::uint32_t(next_);
    p.ahead = std::int8_t(std::clamp(std::lround(ownAhead_ * 4), -127l, 127l));
    p.ack = std::uint32_t(remoteKnownEnd());
    // From the oldest frame the peer has not acknowledged; when that is more than
    // a packet holds (a long round trip), every other packet carries the newest
    // frames instead, which join what the peer already has unless a whole packet's
    // worth was lost, so the peer's guesses end a round trip sooner.
    std::int64_t from = std::max(peerAck_, localBase_);
    if (localKnownEnd() - from > kMaxEntries && p.seq % 2 == 1)
        from = localKnownEnd() - kMaxEntries;
    const std::int64_t to = std::min(localKnownEnd(), from + kMaxEntries);
    p.first = std::uint32_t(from);
    for (std::int64_t f = from; f < to; ++f) {
        const LocalEntry &e = local_[std::size_t(f - localBase_)];
        p.entries.push_back(std::uint8_t(e.bits | (e.event ? kEntryHasEvent : 0)));
    }
    Send(p, false);
}

// ---- offline sync test

SyncTest::SyncTest(RollbackGame &game, int depth) : game_(game), depth_(std::max(depth, 1)) {}

bool SyncTest::Step(const FrameInput &input)
{
    if (failed_)
        return false;
    std::any before = game_.Save();
    game_.Advance(input, true);
    return AfterFrame(std::move(before), input);
}

bool SyncTest::AfterFrame(std::any before, const FrameInput &input)
{
    if (failed_)
        return false;
    Kept k{std::move(before), input, 0};
    k.afterSum = game_.Checksum(game_.Save());
    kept_.push_back(std::move(k));
    ++next_;
    while (kept_.size() > std::size_t(depth_))
        kept_.pop_front();
    // Back to the oldest frame kept, and all of them again without pixels.
    game_.Restore(kept_.front().before);
    const std::int64_t firstFrame = next_ - std::int64_t(kept_.size());
    for (std::size_t i = 0; i < kept_.size(); ++i) {
        game_.Advance(kept_[i].input, false);
        if (game_.Checksum(game_.Save()) != kept_[i].afterSum) {
            failed_ = firstFrame + std::int64_t(i);
            break;
        }
    }
    return !failed_;
}

} // namespace net
