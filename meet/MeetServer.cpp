/*
 * Turns each incoming datagram into the datagrams to send back, without touching a socket. Receive
 * decodes the bytes, answers a sender without a valid cookie with a challenge at most, charges the
 * address for the request and then hands it to the register, lookup or unregister handler. hosts_,
 * codeOf_ and hostsAt_ describe the same registrations and have to change together, which
 * onRegister and forget do. Expiry is lazy: a dead host stays in the maps until Sweep, so lookups
 * test the time themselves.
 */
#include "meet/MeetServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace meet
{

namespace
{

// A cookie is good for the window it was made in and the one after.
constexpr std::uint64_t kCookieWindowMs = 30'000;

QByteArray hmacSha1(std::span<const std::uint8_t> key, const QByteArray &message)
{
    // Qt wants the message first and the key second, the reverse of this helper. Both are
    // QByteArray, so a swap would compile and give another MAC.
    return QMessageAuthenticationCode::hash(
        message, QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size())),
        QCryptographicHash::Sha1);
}

} // namespace

std::string RelayPassword(const std::string &secret, const std::string &user)
{
    const QByteArray mac =
        hmacSha1(std::span(reinterpret_cast<const std::uint8_t *>(secret.data()), secret.size()),
                 QByteArray::fromStdString(user));
    return mac.toBase64().toStdString();
}

// Refill is worked out on demand rather than by a timer. At 0.2 a second, an empty bucket holds
// one token after 5000 ms. A time at or before atMs adds nothing, which also keeps the unsigned
// subtraction from wrapping.
double MeetServer::Bucket::after(double perS, double burst, std::uint64_t nowMs) const
{
    return nowMs > atMs ? std::min(burst, tokens + double(nowMs - atMs) * perS / 1000.0) : tokens;
}

bool MeetServer::Bucket::take(double perS, double burst, std::uint64_t nowMs)
{
    tokens = after(perS, burst, nowMs);
    // Never moves back, or the same stretch of time would be credited twice. A refused take still
    // stores the refill, so fractions of a token add up.
    atMs = std::max(atMs, nowMs);
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

MeetServer::MeetServer(ServerConfig config, Random random)
    : config_(std::move(config)), random_(std::move(random))
{
    random_(cookieKey_);
    // Starts full, so the first callers are answered whatever the clock reads.
    challenges_.tokens = config_.challengesPerS;
}

Cookie MeetServer::CookieFor(const Endpoint &who, std::uint64_t nowMs) const
{
    const std::uint64_t window = nowMs / kCookieWindowMs;
    QByteArray message;
    // Each value takes a fixed eight bytes, so no two combinations of address, port and window
    // give the same message.
    for (std::uint64_t v : {std::uint64_t(who.address), std::uint64_t(who.port), window})
        for (int i = 0; i < 8; ++i)
            message.append(char(v >> (8 * i)));
    const QByteArray mac = hmacSha1(cookieKey_, message);
    Cookie cookie{};
    std::copy_n(reinterpret_cast<const std::uint8_t *>(mac.constData()), cookie.size(),
                cookie.begin());
    return cookie;
}

// A cookie lasts between 30 and 60 seconds: one made at 0 ms and one made at 29,999 ms both pass
// until 59,999 and fail at 60,000. The guard keeps the subtraction from wrapping during the
// clock's first window.
bool MeetServer::proven(const Endpoint &from, const Cookie &cookie, std::uint64_t nowMs) const
{
    return cookie == CookieFor(from, nowMs) ||
           (nowMs >= kCookieWindowMs && cookie == CookieFor(from, nowMs - kCookieWindowMs));
}

void MeetServer::reply(std::vector<Outgoing> &out, const Endpoint &to, const Message &m)
{
    out.push_back({to, Encode(m)});
}

// Returns null when the table is full even after a sweep. The pointer holds until a sweep erases
// the entry, and nothing Receive calls afterwards sweeps.
MeetServer::Asker *MeetServer::asker(std::uint32_t address, const Now &now)
{
    auto it = askers_.find(address);
    if (it == askers_.end()) {
        if (askers_.size() >= config_.maxAskers)
            Sweep(now);
        if (askers_.size() >= config_.maxAskers)
            return nullptr;
        Asker fresh;
        fresh.requests = {config_.requestBurst, now.ms};
        fresh.misses = {config_.missBurst, now.ms};
        it = askers_.emplace(address, fresh).first;
    }
    it->second.seenMs = now.ms;
    return &it->second;
}

std::vector<Outgoing> MeetServer::Receive(const Endpoint &from, std::span<const std::uint8_t> bytes,
                                          const Now &now)
{
    std::vector<Outgoing> out;
    const std::optional<Message> message = Decode(bytes);
    if (!message)
        return out;
    // Stays null for a Probe, which therefore always ends in the challenge branch below.
    const Cookie *cookie = nullptr;
    if (const auto *m = std::get_if<Register>(&*message))
        cookie = &m->cookie;
    else if (const auto *m = std::get_if<Lookup>(&*message))
        cookie = &m->cookie;
    else if (const auto *m = std::get_if<Unregister>(&*message))
        cookie = &m->cookie;
    else if (!std::holds_alternative<Probe>(*message))
        return out; // what only the server sends

    if (!cookie || !proven(from, *cookie, now.ms)) {
        // Stateless, never larger than the request, and few a second in all.
        const std::vector<std::uint8_t> challenge = Encode(Challenge{CookieFor(from, now.ms)});
        // The size is tested first, so a request too short to be answered uses up no challenge
        // token.
        if (challenge.size() <= bytes.size() &&
            challenges_.take(config_.challengesPerS, config_.challengesPerS, now.ms))
            out.push_back({from, challenge});
        return out;
    }
    Asker *who = asker(from.address, now);
    // The bucket belongs to the address without its port, so all programs behind one router share
    // it. Running dry brings silence, not a refusal.
    if (!who || !who->requests.take(config_.requestsPerS, config_.requestBurst, now.ms))
        return out;
    if (const auto *m = std::get_if<Register>(&*message))
        onRegister(out, from, *m, now);
    else if (const auto *m = std::get_if<Lookup>(&*message))
        onLookup(out, from, *who, *m, now);
    else if (const auto *m = std::get_if<Unregister>(&*message))
        onUnregister(from, *m);
    return out;
}

Code MeetServer::newCode()
{
    for (;;) {
        // Rejection sampling keeps every letter equally likely.
        std::array<std::uint8_t, 32> bytes{};
        random_(bytes);
        Code code{};
        std::size_t n = 0;
        for (std::uint8_t b : bytes) {
            if (n == code.size())
                break;
            // An alphabet of 31 letters, say, would give a limit of 248: bytes 248 to 255 are
            // dropped, as they would favour the first eight letters.
            const unsigned limit = 256 - 256 % kCodeAlphabet.size();
            if (b < limit)
                code[n++] = kCodeAlphabet[b % kCodeAlphabet.size()];
        }
        // Too few usable bytes or a code already taken means a fresh draw, so maxHosts has to stay
        // well below the number of possible codes.
        if (n == code.size() && !hosts_.contains(code))
            return code;
    }
}

void MeetServer::onRegister(std::vector<Outgoing> &out, const Endpoint &from, const Register &m,
                            const Now &now)
{
    const std::uint64_t expires = now.ms + std::uint64_t(config_.hostLifetimeS) * 1000;
    Code code;
    // A renewal skips both limits below, so a full server still keeps its hosts. It also revives a
    // host that has expired but is not yet swept.
    if (auto known = codeOf_.find(from); known != codeOf_.end()) {
        // Registering again keeps the code, so the players can still read it.
        code = known->second;
        Host &host = hosts_.at(code);
        host.local = m.local;
        host.expiresMs = expires;
    } else {
        if (hosts_.size() >= config_.maxHosts) {
            reply(out, from, Refused{Reason::Full});
            return;
        }
        int &here = hostsAt_[from.address];
        if (here >= config_.hostsPerAddress) {
            reply(out, from, Refused{Reason::TooMany});
            return;
        }
        ++here;
        code = newCode();
        Host host;
        host.seenAs = from;
        host.local = m.local;
        host.expiresMs = expires;
        host.tells = {config_.tellBurst, now.ms};
        hosts_.emplace(code, host);
        codeOf_.emplace(from, code);
    }
    reply(out, from, Registered{code, std::uint16_t(config_.hostLifetimeS), from});
}

Matched MeetServer::matched(const Code &code, Host &host, const Endpoint &to, Role peerRole,
                            const Endpoint &peerPublic, const Endpoint &peerLocal, char forWhom,
                            const Now &now)
{
    Matched m;
    m.code = code;
    m.peerRole = peerRole;
    m.seenAs = to;
    m.peerPublic = peerPublic;
    m.peerLocal = peerLocal;
    if (config_.relay.address != 0 && !config_.relaySecret.empty()) {
        // The user names the match, which meeting of it and which end: coturn takes
        // the name as it is and checks only the time and the password.
        m.relay = config_.relay;
        // At unixS 1000000 with the default lifetime, a guest in the host's third match gets
        // 1010800, a colon, the code and then .3.g.
        m.relayUser = std::to_string(now.unixS + config_.relayLifetimeS) + ':' + ShowCode(code) +
                      '.' + std::to_string(host.matches) + '.' + forWhom;
        m.relayPassword = RelayPassword(config_.relaySecret, m.relayUser);
        m.relayLifetimeS = std::uint16_t(std::min<std::uint32_t>(config_.relayLifetimeS, 65535));
    }
    return m;
}

void MeetServer::onLookup(std::vector<Outgoing> &out, const Endpoint &from, Asker &who,
                          const Lookup &m, const Now &now)
{
    // A guesser runs out of misses long before it finds a code; a player who
    // mistyped waits a few seconds.
    if (who.misses.after(config_.missesPerS, config_.missBurst, now.ms) < 1) {
        reply(out, from, Refused{Reason::TooMany});
        return;
    }
    const auto found = hosts_.find(m.code);
    // Only this branch spends a miss; the test above merely looks, so finding a code costs none.
    if (found == hosts_.end() || found->second.expiresMs <= now.ms) {
        who.misses.take(config_.missesPerS, config_.missBurst, now.ms);
        reply(out, from, Refused{Reason::NotFound});
        return;
    }
    Host &host = found->second;
    if (from == host.seenAs)
        return; // a host looking up its own code learns nothing new
    if (m.watch && !watcherPlace(host, from, now.ms)) {
        reply(out, from, Refused{Reason::WatchersFull});
        return;
    }
    // Counted before both messages are built, so the relay names of the two ends carry the same
    // match number.
    ++host.matches;
    const Role asker = m.watch ? Role::Watcher : Role::Guest;
    reply(
        out, from,
        matched(m.code, host, from, Role::Host, host.seenAs, host.local, m.watch ? 'w' : 'g', now));
    // With this bucket empty the asker still gets its answer, but the host hears nothing of this
    // lookup.
    if (host.tells.take(config_.tellsPerS, config_.tellBurst, now.ms))
        reply(out, host.seenAs, matched(m.code, host, host.seenAs, asker, from, m.local, 'h', now));
}

bool MeetServer::watcherPlace(Host &host, const Endpoint &from, std::uint64_t nowMs) const
{
    const std::uint64_t holdMs = std::uint64_t(config_.watcherPlaceS) * 1000;
    // Lapsed places go first, so that they are free for whoever asks now.
    std::erase_if(host.watchers,
                  [&](const Host::Watcher &w) { return nowMs - w.askedMs >= holdMs; });
    // Asking again (a retry, a watcher still calling) keeps its place.
    const auto known = std::find_if(host.watchers.begin(), host.watchers.end(),
                                    [&](const Host::Watcher &w) { return w.at == from; });
    if (known != host.watchers.end()) {
        known->askedMs = nowMs;
        return true;
    }
    if (host.watchers.size() >= config_.watchersPerCode)
        return false;
    host.watchers.push_back({from, nowMs});
    return true;
}

void MeetServer::onUnregister(const Endpoint &from, const Unregister &m)
{
    const auto found = hosts_.find(m.code);
    // The port must match as well as the address, and a mismatch is ignored without an answer.
    if (found != hosts_.end() && found->second.seenAs == from)
        forget(found);
}

// hosts_ is erased last because the other two maps are cleaned up through this iterator, which is
// invalid afterwards.
void MeetServer::forget(std::map<Code, Host>::iterator host)
{
    codeOf_.erase(host->second.seenAs);
    const auto here = hostsAt_.find(host->second.seenAs.address);
    if (here != hostsAt_.end() && --here->second <= 0)
        hostsAt_.erase(here);
    hosts_.erase(host);
}

void MeetServer::Sweep(const Now &now)
{
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        // Taken before forget, which invalidates only the erased element's iterator.
        auto next = std::next(it);
        if (it->second.expiresMs <= now.ms)
            forget(it);
        it = next;
    }
    std::erase_if(askers_, [&](const auto &entry) {
        const Asker &a = entry.second;
        // An asker is dropped only when both buckets would be full again, so coming back as a new
        // one gains it nothing. With the defaults, five spent misses take 25 seconds to refill.
        return now.ms - a.seenMs > 10'000 &&
               a.requests.after(config_.requestsPerS, config_.requestBurst, now.ms) >=
                   config_.requestBurst &&
               a.misses.after(config_.missesPerS, config_.missBurst, now.ms) >= config_.missBurst;
    });
}

} // namespace meet
