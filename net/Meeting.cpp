#include "net/Meeting.h"

#include <algorithm>

namespace net
{

std::vector<std::uint8_t> PunchDatagram()
{
    // 'P' is no kind of the meeting's wire, so every decoder refuses it.
    return {'K', 'M', meet::kMeetVersion, 'P'};
}

Meeting::Meeting(const meet::Endpoint &server, const meet::Endpoint &local, bool host)
    : server_(server), local_(local), host_(host)
{
}

Meeting Meeting::Host(const meet::Endpoint &server, const meet::Endpoint &local)
{
    return Meeting(server, local, true);
}

Meeting Meeting::Guest(const meet::Endpoint &server, const meet::Code &code,
                       const meet::Endpoint &local, bool watch)
{
    Meeting m(server, local, false);
    m.wanted_ = code;
    m.watch_ = watch;
    return m;
}

std::vector<std::uint8_t> Meeting::request() const
{
    if (!cookie_)
        return meet::Encode(meet::Probe{});
    if (host_)
        return meet::Encode(meet::Register{*cookie_, local_});
    return meet::Encode(meet::Lookup{*cookie_, wanted_, local_, watch_});
}

std::vector<Meeting::Datagram> Meeting::Step(std::uint64_t nowMs)
{
    std::vector<Datagram> out;
    const bool waiting = !done_ && (!code_ || nowMs >= refreshAtMs_);
    if (waiting) {
        if (!since_)
            since_ = nowMs;
        if (!code_ && nowMs - *since_ >= kGiveUpMs) {
            // Only a peer that never got through gives up; a registered host
            // keeps its code on the server's lifetime and tries again.
            failure_ = Failure::NoAnswer;
            done_ = true;
        } else if (askedMs_ == 0 || nowMs - askedMs_ >= kRetryMs) {
            out.push_back({server_, request()});
            askedMs_ = nowMs;
        }
    }
    std::erase_if(punches_, [nowMs](const Punch &p) { return nowMs >= p.untilMs; });
    for (Punch &p : punches_)
        if (nowMs >= p.nextMs) {
            out.push_back({p.to, PunchDatagram()});
            p.nextMs = nowMs + kPunchEveryMs;
        }
    return out;
}

void Meeting::matched(const meet::Matched &m, std::uint64_t nowMs)
{
    if (m.code != (host_ ? *code_ : wanted_))
        return;
    // A host hears of guests and watchers; a guest only of the host.
    if (host_ == (m.peerRole == meet::Role::Host))
        return;
    // A host's guest stays its peer when a watcher comes: the watcher is only
    // punched towards, so that its call gets through.
    (m.peerRole == meet::Role::Watcher ? watcher_ : peer_) = m;
    // One home shares one public address: there the local one is the way.
    const bool oneHome = m.seenAs.address == m.peerPublic.address;
    for (const meet::Endpoint &to : {m.peerPublic, m.peerLocal}) {
        if (to.address == 0 || to.port == 0)
            continue;
        if (std::none_of(punches_.begin(), punches_.end(),
                         [&](const Punch &p) { return p.to == to; })) {
            if (punches_.size() == kMaxPunched)
                punches_.erase(punches_.begin());
            punches_.push_back({to, nowMs + kPunchForMs, nowMs});
        }
    }
    if (!host_) {
        callAt_ = oneHome && m.peerLocal.address != 0 ? m.peerLocal : m.peerPublic;
        done_ = true;
    }
}

void Meeting::Receive(const meet::Endpoint &from, std::span<const std::uint8_t> bytes,
                      std::uint64_t nowMs)
{
    if (from != server_ || failure_ != Failure::None)
        return;
    const std::optional<meet::Message> message = meet::Decode(bytes);
    if (!message)
        return;
    if (const auto *c = std::get_if<meet::Challenge>(&*message)) {
        // A new cookie (or the first): the request goes again with it at once.
        cookie_ = c->cookie;
        askedMs_ = 0;
    } else if (const auto *r = std::get_if<meet::Registered>(&*message)) {
        if (!host_ || (code_ && *code_ != r->code))
            return;
        code_ = r->code;
        since_.reset();
        askedMs_ = 0;
        // A third of the server's lifetime, within sense whatever it said.
        const std::uint64_t lifetimeMs = std::clamp<std::uint64_t>(r->lifetimeS, 15, 600) * 1000;
        refreshAtMs_ = nowMs + lifetimeMs / 3;
    } else if (const auto *m = std::get_if<meet::Matched>(&*message)) {
        if (host_ ? code_.has_value() : !done_)
            matched(*m, nowMs);
    } else if (const auto *f = std::get_if<meet::Refused>(&*message)) {
        if (code_)
            return; // a registered host's refresh: its code stands till it runs out
        switch (f->reason) {
        case meet::Reason::NotFound:
            failure_ = Failure::NotFound;
            break;
        case meet::Reason::Full:
            failure_ = Failure::Full;
            break;
        case meet::Reason::TooMany:
            failure_ = Failure::TooMany;
            break;
        case meet::Reason::WatchersFull:
            failure_ = Failure::WatchersFull;
            break;
        }
        done_ = true;
    }
}

void Meeting::AnnounceOther(const meet::Endpoint &other)
{
    if (failure_ != Failure::None || (host_ ? !code_ : !callAt_))
        return;
    local_ = other;
    if (host_) {
        refreshAtMs_ = 0;
    } else {
        done_ = false;
        since_.reset();
    }
    askedMs_ = 0;
}

void Meeting::LookAgain()
{
    if (host_ || !callAt_ || failure_ != Failure::None || !done_)
        return;
    done_ = false;
    since_.reset();
    askedMs_ = 0;
}

std::optional<Meeting::Datagram> Meeting::Leave() const
{
    if (!host_ || !code_ || !cookie_)
        return std::nullopt;
    return Datagram{server_, meet::Encode(meet::Unregister{*cookie_, *code_})};
}

} // namespace net
