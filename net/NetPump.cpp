#include "net/NetPump.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace net
{

namespace
{

// Time values start here, so that the session's "a while ago" never goes below zero.
constexpr std::uint64_t kClockStart = 1'000'000;
constexpr std::size_t kMaxPending = 8; // handlers pressed faster than frames run
// A watcher held up catches up less far back than a player.
constexpr std::uint64_t kWatcherCatchUpMs = 5 * FramePace::kStepMs;
// A guest that greeted and then never gave a frame of input is let go after
// this long, and the host waits for another.
constexpr std::uint64_t kSilentGuestMs = 3000;
// The guest's secret lives as long as the host waits for a silent guest, and a
// little more: a program killed mid-match leaves nothing behind for long.
const unsigned kSecretSeconds = unsigned(SessionOptions{}.timeoutMs / 1000) + 1;

} // namespace

NetPump::NetPump(RollbackGame &game, PumpOptions options, Peer &peer)
    : game_(game), options_(std::move(options)), peer_(peer),
      pace_(options_.watch ? kWatcherCatchUpMs : FramePace::kMostCatchUpMs), feed_(game)
{
    feed_.keep = options_.host;
}

void NetPump::Feed::Confirmed(std::int64_t frame, const FrameInput &input)
{
    game_.Confirmed(frame, input);
    if (!keep)
        return;
    if (frames.empty())
        base = frame;
    frames.push_back({PackStates(Red, input.states), PackStates(Blue, input.states),
                      input.events[Red], input.events[Blue]});
}

NetPump::~NetPump()
{
    Close();
}

NetPump::Opened NetPump::Open(std::string &error)
{
    meet::Endpoint server;
    if (!options_.meetHost.empty() && !Resolve(options_.meetHost, options_.meetPort, server, error))
        return Opened::NoMeetingServer;
    const bool byCode = !options_.host && options_.code;
    if (!options_.host && !options_.watch) {
        // An earlier program of this player kept the secret of this host's match:
        // this one comes back into it.
        rejoinKey_.emplace(rejoinPlace());
        presented_ = rejoinKey_->Find();
    }
    link_ = options_.host    ? EnetLink::Host(options_.port, "", error)
            : byCode         ? EnetLink::Open(error, options_.watch, presented_)
            : options_.watch ? EnetLink::Watch(options_.address, options_.port, error)
                             : EnetLink::Join(options_.address, options_.port, error, presented_);
    if (!link_)
        return Opened::NoLink;
    if (!options_.meetHost.empty()) {
        const meet::Endpoint local{LocalAddressToward(server), link_->Port()};
        meeting_ = options_.host ? Meeting::Host(server, local)
                                 : Meeting::Guest(server, *options_.code, local, options_.watch);
    }
    if (options_.host && options_.mapPort)
        mapper_ = std::make_unique<PortMapper>(link_->Port(), options_.mapRouter);
    started_ = std::chrono::steady_clock::now();
    return Opened::Yes;
}

std::string NetPump::rejoinPlace() const
{
    if (options_.code)
        return "code " + meet::ShowCode(*options_.code);
    return options_.address + ":" + std::to_string(options_.port);
}

void NetPump::keepSecret(std::uint64_t nowMs)
{
    if (!rejoinKey_ || !link_)
        return;
    const std::optional<RejoinSecret> &given = link_->GivenSecret();
    if (given && given != kept_) {
        kept_ = given;
        std::string error;
        if (!rejoinKey_->Keep(*given, kSecretSeconds, error))
            std::fprintf(stderr,
                         "the kernel keyring cannot keep this match's secret (%s): a new "
                         "program of this player cannot come back into it\n",
                         error.c_str());
        keyRefreshedMs_ = nowMs;
    } else if (rejoinKey_->Kept() && nowMs - keyRefreshedMs_ >= 1000) {
        rejoinKey_->Refresh(kSecretSeconds);
        keyRefreshedMs_ = nowMs;
    }
}

std::uint16_t NetPump::Port() const
{
    return link_ ? link_->Port() : options_.port;
}

std::uint64_t NetPump::now() const
{
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    return kClockStart +
           std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void NetPump::Close()
{
    over_ = true; // this side ended it: nothing more to tell the player
    if (!link_)
        return;
    if (meeting_)
        if (const auto leave = meeting_->Leave())
            link_->SendRaw(leave->to, leave->bytes);
    if (session_ && !session_->Ended()) {
        session_->Leave();
        sendOutgoing();
    }
    // The watchers are told the match is over.
    for (const auto &[id, feed] : feeds_)
        link_->SendToWatcher(id, {Encode(Quit{QuitReason::Left, 0}), true});
    // Through a relay the goodbyes go on from the shim, which only a pump moves.
    link_->Service(0);
    if (shim_)
        shim_->Pump(now());
    link_->Disconnect(300);
    if (shim_)
        shim_->Pump(now());
    link_.reset();
    mapper_.reset();
    if (rejoinKey_)
        rejoinKey_->Forget();
}

std::optional<PortMapper::Mapping> NetPump::Forwarded() const
{
    return mapper_ ? mapper_->Mapped() : std::nullopt;
}

void NetPump::tellForwarded()
{
    const auto mapping = Forwarded();
    if (!mapping || mappingTold_)
        return;
    mappingTold_ = true;
    std::fprintf(stderr, "the router forwards port %u to this host (%s): call it at %s\n",
                 unsigned(link_->Port()),
                 mapping->way == PortMapper::Way::NatPmp ? "NAT-PMP" : "UPnP",
                 meet::ShowEndpoint(mapping->external).c_str());
}

bool NetPump::Share(HandlerEvent event)
{
    if (pending_.size() >= kMaxPending)
        return false;
    pending_.push_back(std::move(event));
    return true;
}

void NetPump::Offer(const Settings &settings)
{
    if (session_ && sentSettings_ != settings) {
        session_->Send(settings, true);
        sentSettings_ = settings;
    }
}

void NetPump::OfferName(const std::string &name)
{
    if (session_ && sentName_ != name) {
        session_->Send(Hello{kProtocolVersion, LocalSide(), name}, true);
        sentName_ = name;
    }
}

SessionOptions NetPump::sessionOptions() const
{
    SessionOptions o;
    o.side = LocalSide();
    o.autoDelay = options_.delay < 0;
    o.delay = std::max(options_.delay, 0);
    o.window = kMaxWindow;
    return o;
}

void NetPump::start()
{
    session_ = std::make_unique<RollbackSession>(feed_, sessionOptions());
    relayAtStart();
    pace_.Start(now());
    peer_.Started();
}

void NetPump::Tick()
{
    if (inTick_ || over_ || !link_)
        return;
    inTick_ = true;
    const std::uint64_t nowMs = now();
    if (options_.watch) {
        watchTick(nowMs);
        inTick_ = false;
        return;
    }
    link_->Service(0);
    if (mapper_)
        tellForwarded();
    // A guest's relayed link is the shim's alone; a host keeps its own socket.
    if (meeting_ && !(relayed_ && !options_.host))
        meetStep(nowMs);
    if (shim_)
        relayStep(nowMs);
    if (over_) {
        inTick_ = false;
        return;
    }
    if (!session_) {
        if (link_->GetState() == EnetLink::State::Connected)
            start();
        else if (link_->GetState() == EnetLink::State::Closed && !relayTrying()) {
            const EnetLink &closed = relayLink_ ? *relayLink_ : *link_;
            over({PumpEnd::Why::NoLink, 1, closed.ClosedBecause(), Meeting::Failure::None,
                  closed.WhyClosed()});
        }
    }
    // Nothing of the guest's input was ever final, so no frame of the match is:
    // the host starts afresh with the next caller.
    if (session_ && options_.host && session_->ConfirmedFrames() == 0 &&
        session_->SilenceMs(nowMs) > kSilentGuestMs) {
        std::fprintf(stderr, "the caller said nothing: waiting for another player\n");
        link_->DropGuest();
        session_.reset();
        guestToldMs_.reset();
        peerOther_.reset();
        shim_.reset(); // relayed for that caller only
        relayed_ = false;
        pending_.clear();
        sentSettings_.reset();
        sentName_.reset();
        peer_.WaitingAgain();
    }
    if (session_ && options_.host && link_->GuestReturns() != guestReturns_) {
        guestReturns_ = link_->GuestReturns();
        welcomeReturningGuest();
    }
    if (session_ && !over_)
        runDueSteps(nowMs);
    if (session_ && welcomeDue_ && session_->CanWelcomePeer()) {
        welcomeDue_ = false;
        if (const std::optional<Welcome> w = welcomeNow())
            for (const WelcomePart &part : SplitWelcome(*w))
                session_->Send(part, true);
    }
    // A handler in the frames may have closed the link (Выход).
    if (session_ && link_) {
        keepSecret(nowMs);
        feedWatchers();
        sendOutgoing();
        link_->Service(0);
        checkEnd(nowMs);
    }
    inTick_ = false;
}

void NetPump::runDueSteps(std::uint64_t nowMs)
{
    for (const std::vector<std::uint8_t> &d : link_->TakeReceived()) {
        // A guest's program that came back into a running match is given it whole.
        if (!options_.host && !d.empty() && d[0] == std::uint8_t(Kind::WelcomePart)) {
            if (const auto part = Decode(d, Red))
                takeWelcome(std::get<WelcomePart>(*part), nowMs);
            continue;
        }
        session_->Receive(d, nowMs);
    }
    pace_.Tick(nowMs, [this, nowMs] {
        if (session_->Ended() || over_)
            return FramePace::Step::Stop;
        // A frame that waits for the other's input keeps its time.
        return step(nowMs) == RollbackSession::Tick::WaitedForInput ? FramePace::Step::Waits
                                                                    : FramePace::Step::Ran;
    });
}

RollbackSession::Tick NetPump::step(std::uint64_t nowMs)
{
    peer_.BeforeStep(false, nowMs);
    // This side's input is asked for each frame the session takes it for, with
    // the next handler shared.
    const auto local = [this, nowMs](std::int64_t) {
        if (peer_.HoldsFrame())
            return RollbackSession::LocalFrame{{}, std::nullopt, true};
        RollbackSession::LocalFrame frame{peer_.BeforeStep(true, nowMs), std::nullopt};
        if (!pending_.empty()) {
            frame.event = std::move(pending_.front());
            pending_.pop_front();
        }
        return frame;
    };
    const RollbackSession::Tick tick = session_->Step(local, nowMs);
    if (!peer_.AfterStep(nowMs) && !over_) {
        session_->Leave();
        over({PumpEnd::Why::Left, 0, std::string(), Meeting::Failure::None});
    }
    return tick;
}

void NetPump::sendOutgoing()
{
    for (const Outgoing &o : session_->TakeOutgoing()) {
        // The match's checksums go to the watchers too, with the frames.
        if (!feeds_.empty() && o.bytes[0] == std::uint8_t(Kind::Checksum))
            if (const auto sum = Decode(o.bytes, LocalSide()))
                sums_[std::get<Checksum>(*sum).frame] = std::get<Checksum>(*sum).value;
        link_->Send(o);
    }
}

std::optional<Welcome> NetPump::welcomeNow() const
{
    Welcome w;
    const std::any state = session_->ConfirmedState();
    w.frame = std::uint32_t(session_->ConfirmedFrames());
    w.traceFrames = peer_.TraceFrames();
    w.view = peer_.View();
    w.state = feed_.EncodeState(state);
    w.checksum = feed_.Checksum(state);
    if (w.state.empty() || SplitWelcome(w).empty())
        return std::nullopt;
    return w;
}

void NetPump::welcomeReturningGuest()
{
    pending_.clear();
    sentSettings_.reset();
    sentName_.reset();
    if (session_->ConfirmedFrames() == 0) {
        // Nothing of the match is final yet: it starts afresh with the new program.
        session_.reset();
        start();
        return;
    }
    std::fprintf(stderr, "the other player's program is back: it is given the match\n");
    session_->PeerReplaced();
    welcomeDue_ = true;
}

void NetPump::takeWelcome(const WelcomePart &part, std::uint64_t nowMs)
{
    // Only a program that has not played a frame of this match can take one.
    if (session_->ConfirmedFrames() > 0)
        return;
    const std::optional<Welcome> w = welcomeReader_.Take(part);
    if (!w)
        return;
    const std::optional<std::any> state = feed_.DecodeState(w->state);
    bool restored = state && feed_.Checksum(*state) == w->checksum;
    if (restored) {
        try {
            feed_.Restore(*state);
        } catch (const std::exception &) {
            restored = false;
        }
    }
    if (!restored) {
        session_->Leave(QuitReason::Broken);
        sendOutgoing();
        over({PumpEnd::Why::SessionEnd, 1, "the match the host sent does not read back whole",
              Meeting::Failure::None});
        return;
    }
    std::fprintf(stderr, "back in the match at frame %u\n", w->frame);
    SessionOptions o = sessionOptions();
    o.startFrame = w->frame;
    session_ = std::make_unique<RollbackSession>(feed_, o);
    pending_.clear();
    sentSettings_.reset();
    sentName_.reset();
    pace_.Start(nowMs);
    peer_.Joined(*w);
}

void NetPump::feedWatchers()
{
    // The link's watchers are the ones fed.
    const std::vector<std::uint32_t> &ids = link_->Watchers();
    std::erase_if(feeds_, [&ids](const auto &f) {
        return std::find(ids.begin(), ids.end(), f.first) == ids.end();
    });
    for (std::uint32_t id : ids)
        feeds_.try_emplace(id);
    for (const EnetLink::FromWatcher &from : link_->TakeFromWatchers()) {
        const auto packet = Decode(from.bytes, Blue);
        auto feed = feeds_.find(from.id);
        if (packet && feed != feeds_.end() && std::holds_alternative<Watched>(*packet))
            feed->second.watched =
                std::clamp<std::int64_t>(std::get<Watched>(*packet).frame, feed->second.watched,
                                         std::max<std::int64_t>(feed->second.next, 0));
    }
    const std::int64_t confirmed = session_->ConfirmedFrames();
    const std::int64_t logEnd = feed_.base + std::int64_t(feed_.frames.size());
    if (feed_.frames.empty())
        feed_.base = confirmed;
    std::vector<std::uint32_t> tooSlow;
    for (auto &[id, w] : feeds_) {
        if (w.next < 0) {
            const std::optional<Welcome> welcome = welcomeNow();
            if (!welcome) {
                tooSlow.push_back(id);
                continue;
            }
            for (const WelcomePart &part : SplitWelcome(*welcome))
                link_->SendToWatcher(id, {Encode(part), true});
            w.next = w.watched = confirmed;
        }
        while (w.next < confirmed && w.next >= feed_.base) {
            const std::int64_t n = std::min<std::int64_t>(confirmed - w.next, kMaxEntries);
            for (auto sum = sums_.lower_bound(w.next);
                 sum != sums_.end() && sum->first < w.next + n; ++sum)
                link_->SendToWatcher(
                    id, {Encode(Checksum{std::uint32_t(sum->first), sum->second}), true});
            Frames p;
            p.first = std::uint32_t(w.next);
            const auto from = feed_.frames.begin() + std::ptrdiff_t(w.next - feed_.base);
            p.frames.assign(from, from + std::ptrdiff_t(n));
            link_->SendToWatcher(id, {Encode(p), true});
            w.next += n;
        }
        if (w.next - w.watched > kMostWatcherLag)
            tooSlow.push_back(id);
    }
    for (std::uint32_t id : tooSlow) {
        std::fprintf(stderr, "a watcher fell too far behind and was let go\n");
        link_->DropWatcher(id);
        feeds_.erase(id);
    }
    // What every watcher has been sent is forgotten.
    std::int64_t keepFrom = logEnd;
    for (const auto &[id, w] : feeds_)
        keepFrom = std::min(keepFrom, std::max<std::int64_t>(w.next, feed_.base));
    while (feed_.base < keepFrom && !feed_.frames.empty()) {
        feed_.frames.pop_front();
        ++feed_.base;
    }
    if (feed_.frames.empty())
        feed_.base = confirmed;
    sums_.erase(sums_.begin(), sums_.lower_bound(feed_.base));
}

void NetPump::watchTick(std::uint64_t nowMs)
{
    link_->Service(0);
    if (meeting_ && !watching_ && !relayed_) {
        watchMeetStep(nowMs);
        if (over_)
            return;
    }
    if (shim_)
        relayStep(nowMs);
    if (!watching_ && link_->GetState() == EnetLink::State::Connected) {
        if (!relayed_) { // the direct call got through: the relay's attempt goes
            relayLink_.reset();
            shim_.reset();
        }
        watching_ = std::make_unique<WatchSession>(game_);
        pace_.Start(nowMs);
        peer_.Started();
    }
    if (!watching_) {
        if (link_->GetState() == EnetLink::State::Closed && !relayTrying()) {
            const EnetLink &closed = relayLink_ ? *relayLink_ : *link_;
            over({PumpEnd::Why::NoLink, 1, closed.ClosedBecause(), Meeting::Failure::None,
                  closed.WhyClosed()});
        }
        return;
    }
    for (const std::vector<std::uint8_t> &d : link_->TakeReceived())
        watching_->Receive(d, nowMs);
    if (!joined_ && watching_->Welcomed()) {
        joined_ = true;
        peer_.Joined(*watching_->Welcomed());
    }
    pace_.Tick(nowMs, [this, nowMs] {
        if (over_)
            return FramePace::Step::Stop;
        peer_.BeforeStep(true, nowMs);
        watching_->Step(nowMs);
        if (!peer_.AfterStep(nowMs)) {
            over({PumpEnd::Why::Left, 0, std::string(), Meeting::Failure::None});
            return FramePace::Step::Stop;
        }
        return FramePace::Step::Ran;
    });
    if (over_)
        return;
    for (const Outgoing &o : watching_->TakeOutgoing())
        link_->Send(o);
    link_->Service(0);
    if (watching_->Ended())
        over({PumpEnd::Why::SessionEnd, watching_->End().reason == EndReason::Desync ? 3 : 0,
              watching_->End().message, Meeting::Failure::None});
    else if (link_->GetState() == EnetLink::State::Closed)
        over({PumpEnd::Why::LinkClosed, 1, link_->ClosedBecause(), Meeting::Failure::None,
              link_->WhyClosed()});
}

void NetPump::watchMeetStep(std::uint64_t nowMs)
{
    for (const EnetLink::Raw &raw : link_->TakeRaw())
        meeting_->Receive(raw.from, raw.bytes, nowMs);
    for (const Meeting::Datagram &d : meeting_->Step(nowMs))
        link_->SendRaw(d.to, d.bytes);
    if (meeting_->Failed() != Meeting::Failure::None) {
        over({PumpEnd::Why::Meeting, 1, std::string(), meeting_->Failed()});
        return;
    }
    if (!meeting_->CallAt() || link_->GetState() != EnetLink::State::Connecting)
        return;
    if (!calledMs_) {
        link_->Connect(*meeting_->CallAt());
        calledMs_ = nowMs;
        return;
    }
    if (nowMs - *calledMs_ < kPunchWaitMs)
        return;
    // Unanswered: the watcher takes the relay as a guest would.
    openRelay();
    if (nowMs - lookedAgainMs_ >= kLookAgainMs) {
        // The host is told again, and punches again, while the call is unanswered
        // (the server may have held back the first tell); the call's own
        // timeout bounds this.
        meeting_->LookAgain();
        lookedAgainMs_ = nowMs;
    }
    // A relayed host names its relayed address as its other one: it is
    // called there, straight and through the watcher's own relay.
    const meet::Matched &host = *meeting_->Peer();
    if (host.peerLocal.address == host.relay.address && host.peerLocal.port != 0 &&
        peerOther_ != host.peerLocal) {
        peerOther_ = host.peerLocal;
        link_->Recall(host.peerLocal);
        std::fprintf(stderr, "the host is called through its relay at %s\n",
                     meet::ShowEndpoint(host.peerLocal).c_str());
        callThroughRelay(host.peerLocal);
    }
}

void NetPump::checkEnd(std::uint64_t nowMs)
{
    if (over_)
        return;
    // The link's goodbye can come in one service with the peer's last packets,
    // among them its Quit, which says why it left: those count first.
    if (link_->GetState() == EnetLink::State::Closed && !session_->Ended())
        for (const std::vector<std::uint8_t> &d : link_->TakeReceived())
            session_->Receive(d, nowMs);
    if (session_->Ended()) {
        const SessionEnd &end = session_->End();
        const int code = end.reason == EndReason::PeerLeft ? 0
                         : end.reason == EndReason::Desync ? 3
                                                           : 1;
        over({PumpEnd::Why::SessionEnd, code, end.message, Meeting::Failure::None});
    } else if (link_->GetState() == EnetLink::State::Closed) {
        over({PumpEnd::Why::LinkClosed, 1, link_->ClosedBecause(), Meeting::Failure::None,
              link_->WhyClosed()});
    }
}

void NetPump::meetStep(std::uint64_t nowMs)
{
    for (const EnetLink::Raw &raw : link_->TakeRaw())
        meeting_->Receive(raw.from, raw.bytes, nowMs);
    for (const Meeting::Datagram &d : meeting_->Step(nowMs))
        link_->SendRaw(d.to, d.bytes);
    if (meeting_->Failed() != Meeting::Failure::None && !session_) {
        over({PumpEnd::Why::Meeting, 1, std::string(), meeting_->Failed()});
        return;
    }
    if (meeting_->Code() && !codeGiven_) {
        codeGiven_ = true;
        peer_.CodeGiven(*meeting_->Code());
    }
    // A host whose match runs through its relay lets its watchers in there:
    // each from where the server saw it, and from its own relay once it names one.
    if (options_.host && relayed_ && meeting_->Watcher()) {
        const meet::Matched &w = *meeting_->Watcher();
        shim_->AddPeer(w.peerPublic);
        if (w.peerLocal.address == w.relay.address && w.peerLocal.port != 0)
            shim_->AddPeer(w.peerLocal);
    }
    if (meeting_->CallAt() && link_->GetState() == EnetLink::State::Connecting) {
        link_->Connect(*meeting_->CallAt());
        if (!calledMs_)
            calledMs_ = nowMs;
    }
    if (meeting_->CallAt() && !peerOther_ && meeting_->Peer())
        peerOther_ = meeting_->Peer()->peerLocal;
    if (options_.host && meeting_->Peer() && !session_ && !guestToldMs_) {
        guestToldMs_ = nowMs;
        peerOther_ = meeting_->Peer()->peerLocal;
    }
    const std::optional<std::uint64_t> since = options_.host ? guestToldMs_ : calledMs_;
    if (session_ || !since || nowMs - *since < kPunchWaitMs ||
        link_->GetState() == EnetLink::State::Connected)
        return;
    openRelay();
    // A peer behind a router that maps each destination anew names its relay
    // as its other address. A host's relay takes the guest's as a peer too; a
    // guest asks for the host's and calls there instead, straight and through
    // its own relay (when both routers map anew, relay to relay is the way).
    const meet::Endpoint other = meeting_->Peer()->peerLocal;
    const bool otherIsNew = other != *peerOther_ && other.address != 0 && other.port != 0;
    if (options_.host && shim_ && otherIsNew)
        shim_->AddPeer(other);
    if (!options_.host && link_->GetState() == EnetLink::State::Connecting &&
        nowMs - *calledMs_ < kPunchWaitMs + Meeting::kPunchForMs) {
        if (nowMs - lookedAgainMs_ >= kLookAgainMs) {
            meeting_->LookAgain();
            lookedAgainMs_ = nowMs;
        }
        if (otherIsNew) {
            peerOther_ = other;
            link_->Recall(other);
            std::fprintf(stderr, "the host is called through its relay at %s\n",
                         meet::ShowEndpoint(other).c_str());
            callThroughRelay(other);
        }
    }
}

void NetPump::openRelay()
{
    const auto &peer = meeting_->Peer();
    if (shim_ || !peer || peer->relay.address == 0)
        return;
    // A guest relays to where it called the host; a host to where the server
    // saw its guest, which a router that keeps ports uses for every destination.
    const meet::Endpoint to = options_.host ? peer->peerPublic : *meeting_->CallAt();
    std::string ignored; // without a socket for it the direct call goes on alone
    shim_ = TurnShim::Open({peer->relay, peer->relayUser, peer->relayPassword}, to, ignored);
    if (shim_ && options_.host)
        shim_->SetLocal(link_->Port());
    hostRelayPath_.reset();
    relayAnnounced_ = false;
}

void NetPump::callThroughRelay(const meet::Endpoint &hostRelay)
{
    if (shim_)
        hostRelayPath_ = shim_->AddPeer(hostRelay);
}

void NetPump::callRelay(std::uint16_t shimPort, std::uint64_t nowMs)
{
    std::string error; // without a socket the other calls go on alone
    relayCalls_ = shimPort;
    relayCalledMs_ = nowMs;
    relayLink_ = options_.watch ? EnetLink::Watch("127.0.0.1", shimPort, error)
                                : EnetLink::Join("127.0.0.1", shimPort, error, presented_);
}

void NetPump::relayAtStart()
{
    if (!options_.host) {
        if (!relayed_) { // the direct call got through: the relay's attempt goes
            relayLink_.reset();
            shim_.reset();
        }
        return;
    }
    if (!shim_)
        return;
    const TurnClient &client = shim_->Client();
    const std::optional<meet::Endpoint> caller = link_->PeerAddress();
    if (client.Relayed() && caller && shim_->PeerBehind(*caller)) {
        relayed_ = true;
        std::fprintf(stderr, "the match goes through the relay at %s\n",
                     meet::ShowEndpoint(*client.Relayed()).c_str());
    } else {
        shim_.reset(); // the guest got through another way: the allocation goes
    }
}

bool NetPump::relayTrying() const
{
    return shim_ && shim_->Client().GetState() != TurnClient::State::Failed &&
           (!relayLink_ || relayLink_->GetState() != EnetLink::State::Closed);
}

void NetPump::relayStep(std::uint64_t nowMs)
{
    if (relayLink_) {
        relayLink_->Service(0);
        // ENet's socket has its port once it first sent.
        shim_->SetLocal(relayLink_->Port());
    }
    shim_->Pump(nowMs);
    const TurnClient &client = shim_->Client();
    const bool begun = session_ || watching_;
    if (client.GetState() == TurnClient::State::Ready && !relayAnnounced_ && !begun) {
        // The other peer is told the relay's address. A guest's host punches
        // it, and ENet then calls the host through the shim; a host's guest
        // calls it, and the shim hands the call to the host's ENet.
        relayAnnounced_ = true;
        meeting_->AnnounceOther(*client.Relayed());
        if (!options_.host)
            callRelay(shim_->Port(), nowMs);
    }
    // A guest's call through its relay to the host's home went unanswered,
    // and the host has a relay of its own: the call goes there, relay to
    // relay (one relay is kept where one is enough).
    if (relayLink_ && hostRelayPath_ && relayCalls_ != *hostRelayPath_ && !begun &&
        (relayLink_->GetState() == EnetLink::State::Closed ||
         nowMs - relayCalledMs_ >= kPunchWaitMs))
        callRelay(*hostRelayPath_, nowMs);
    if (relayLink_ && relayLink_->GetState() == EnetLink::State::Connected && !begun) {
        // The relayed call got through first: it is the match's link now.
        link_->Abandon();
        link_ = std::move(relayLink_);
        relayed_ = true;
        std::fprintf(stderr, "the match goes through the relay at %s\n",
                     meet::ShowEndpoint(*client.Relayed()).c_str());
    }
}

void NetPump::over(PumpEnd end)
{
    if (over_)
        return;
    over_ = true;
    if (mapper_)
        mapper_->Stop(); // the match is over: nobody calls this host any more
    if (rejoinKey_)
        rejoinKey_->Forget(); // nothing to come back into
    peer_.Over(end);
}

} // namespace net
