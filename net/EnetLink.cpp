#include "net/EnetLink.h"

#include "net/RejoinKey.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace net
{

namespace
{

// What a caller sends with its connection request, and what a refusal carries.
constexpr enet_uint32 kHello = 0x4b520000u | kProtocolVersion;
constexpr enet_uint32 kWatchHello = 0x4b570000u | kProtocolVersion;
// A guest's new program, which shows its secret before anything else.
constexpr enet_uint32 kReturnHello = 0x4b4a0000u | kProtocolVersion;
enum Farewell : enet_uint32 { Bye = 0, Busy = 1, WrongVersion = 2, WatchersFull = 3, TooSlow = 4 };
// A guest silent this long is gone (it sends every frame): a new program of its
// own address that shows its secret may take its place.
constexpr enet_uint32 kGoneGuestMs = 250;
// How long a caller has to finish its greeting, and a returning one to show its secret.
constexpr enet_uint32 kGreetingMs = 1500;
// While the host has places to spare, a caller has longer: ENet repeats the
// host's answer after 0.5, 1.5 and 3.5 s, and a guest whose acknowledgements a
// lossy link lost twice already takes itself for connected (let go after 1.5 s,
// it waited 20 s for a host that had forgotten it). Only a flood of callers
// that fills the host's places is cut short.
constexpr enet_uint32 kRoomyGreetingMs = 5000;
constexpr std::size_t kSparePlaces = 8;
// What one watcher may send between two takes; a watcher only ever says how far it got.
constexpr std::size_t kMaxFromWatcher = 8;
enum Channel { Unreliable = 0, Reliable = 1, Channels = 2 };
// Nothing the game sends comes near this; ENet would otherwise take up to 32 MB.
constexpr std::size_t kMaxPacket = 4096;
// Meeting datagrams held between two TakeRaw calls; a flood loses the rest.
constexpr std::size_t kMaxRaw = 64;

// The link whose host is being serviced: ENet's hook has no room for it.
thread_local EnetLink *servicing = nullptr;

bool enetReady()
{
    static const bool ready = enet_initialize() == 0;
    return ready;
}

ENetHost *makeHost(const ENetAddress *address, std::size_t peers)
{
    ENetHost *host = enet_host_create(address, peers, Channels, 0, 0);
    if (host) {
        host->maximumPacketSize = kMaxPacket;
        host->maximumWaitingData = 64 * kMaxPacket;
    }
    return host;
}

} // namespace

bool ParseAddress(const std::string &text, std::string &host, std::uint16_t &port,
                  std::string &error, std::uint16_t defaultPort)
{
    host = text;
    port = defaultPort;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            value < 1 || value > 65535) {
            error = "'" + digits + "' is not a port (1 to 65535)";
            return false;
        }
        port = std::uint16_t(value);
    }
    if (host.empty()) {
        error = "no address to join";
        return false;
    }
    return true;
}

bool Resolve(const std::string &host, std::uint16_t port, meet::Endpoint &to, std::string &error)
{
    ENetAddress address{};
    if (!enetReady() || enet_address_set_host(&address, host.c_str()) != 0) {
        error = "cannot find the host '" + host + "'";
        return false;
    }
    to = {ENET_NET_TO_HOST_32(address.host), port};
    return true;
}

std::uint32_t LocalAddressToward(const meet::Endpoint &to)
{
    // A datagram socket's connect only picks the route and the source address.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.address);
    a.sin_port = htons(to.port);
    std::uint32_t local = 0;
    socklen_t n = sizeof a;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        local = ntohl(a.sin_addr.s_addr);
    close(fd);
    return local;
}

EnetLink::EnetLink(ENetHost *host, bool isHost)
    : host_(host), isHost_(isHost), greeting_(kHello),
      state_(isHost ? State::Waiting : State::Connecting)
{
    host_->intercept = &EnetLink::intercept;
}

int EnetLink::intercept(ENetHost *host, ENetEvent *)
{
    EnetLink *link = servicing;
    const std::span<const std::uint8_t> bytes(host->receivedData, host->receivedDataLength);
    if (!link || link->host_ != host || !meet::LooksLikeMeet(bytes))
        return 0;
    if (link->raw_.size() < kMaxRaw && bytes.size() <= meet::kMeetMaxDatagram)
        link->raw_.push_back(
            {{ENET_NET_TO_HOST_32(host->receivedAddress.host), host->receivedAddress.port},
             {bytes.begin(), bytes.end()}});
    return 1;
}

int EnetLink::service(std::uint32_t waitMs, ENetEvent &event)
{
    EnetLink *outer = std::exchange(servicing, this);
    const int got = enet_host_service(host_, &event, waitMs);
    servicing = outer;
    return got;
}

void EnetLink::SendRaw(const meet::Endpoint &to, std::span<const std::uint8_t> bytes)
{
    ENetAddress address{};
    address.host = ENET_HOST_TO_NET_32(to.address);
    address.port = to.port;
    ENetBuffer buffer{};
    buffer.data = const_cast<std::uint8_t *>(bytes.data());
    buffer.dataLength = bytes.size();
    enet_socket_send(host_->socket, &address, &buffer, 1);
}

EnetLink::~EnetLink()
{
    if (host_)
        enet_host_destroy(host_);
}

std::unique_ptr<EnetLink> EnetLink::Host(std::uint16_t port, const std::string &bindAddress,
                                         std::string &error)
{
    if (!enetReady()) {
        error = "the network library cannot start";
        return nullptr;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (!bindAddress.empty() && enet_address_set_host_ip(&address, bindAddress.c_str()) != 0) {
        error = "'" + bindAddress + "' is not an address of this machine";
        return nullptr;
    }
    // Room for callers beside the guest, so that each can be told "busy" instead
    // of ignored, and a few half-open calls never shut the door on the guest.
    ENetHost *host = makeHost(&address, 32);
    if (!host) {
        error = "cannot listen on port " + std::to_string(port) + " (is it in use?)";
        return nullptr;
    }
    return std::unique_ptr<EnetLink>(new EnetLink(host, true));
}

std::unique_ptr<EnetLink> EnetLink::Join(const std::string &hostName, std::uint16_t port,
                                         std::string &error,
                                         const std::optional<RejoinSecret> &secret)
{
    return call(hostName, port, secret ? kReturnHello : kHello, error, secret);
}

std::unique_ptr<EnetLink> EnetLink::call(const std::string &hostName, std::uint16_t port,
                                         std::uint32_t greeting, std::string &error,
                                         const std::optional<RejoinSecret> &secret)
{
    if (!enetReady()) {
        error = "the network library cannot start";
        return nullptr;
    }
    ENetAddress address{};
    address.port = port;
    if (enet_address_set_host(&address, hostName.c_str()) != 0) {
        error = "cannot find the host '" + hostName + "'";
        return nullptr;
    }
    ENetHost *host = makeHost(nullptr, 1);
    if (!host) {
        error = "cannot open a network socket";
        return nullptr;
    }
    std::unique_ptr<EnetLink> link(new EnetLink(host, false));
    link->greeting_ = greeting;
    link->presented_ = secret;
    link->peer_ = enet_host_connect(host, &address, Channels, greeting);
    if (!link->peer_) {
        error = "cannot call the host";
        return nullptr;
    }
    enet_peer_timeout(link->peer_, 0, link->timeoutMin_, link->timeoutMax_);
    return link;
}

std::unique_ptr<EnetLink> EnetLink::Watch(const std::string &hostName, std::uint16_t port,
                                          std::string &error)
{
    return call(hostName, port, kWatchHello, error, std::nullopt);
}

std::unique_ptr<EnetLink> EnetLink::Open(std::string &error, bool watcher,
                                         const std::optional<RejoinSecret> &secret)
{
    if (!enetReady()) {
        error = "the network library cannot start";
        return nullptr;
    }
    ENetHost *host = makeHost(nullptr, 1);
    if (!host) {
        error = "cannot open a network socket";
        return nullptr;
    }
    std::unique_ptr<EnetLink> link(new EnetLink(host, false));
    link->presented_ = secret;
    if (watcher)
        link->greeting_ = kWatchHello;
    else if (secret)
        link->greeting_ = kReturnHello;
    return link;
}

void EnetLink::Connect(const meet::Endpoint &to)
{
    if (peer_ || isHost_ || state_ != State::Connecting)
        return;
    ENetAddress address{};
    address.host = ENET_HOST_TO_NET_32(to.address);
    address.port = to.port;
    peer_ = enet_host_connect(host_, &address, Channels, greeting_);
    if (!peer_) {
        close(CloseReason::NoAnswer, "cannot call the host");
        return;
    }
    enet_peer_timeout(peer_, 0, timeoutMin_, timeoutMax_);
}

void EnetLink::Recall(const meet::Endpoint &to)
{
    if (!peer_ || isHost_ || state_ != State::Connecting)
        return;
    enet_peer_reset(peer_);
    peer_ = nullptr;
    Connect(to);
}

std::optional<meet::Endpoint> EnetLink::PeerAddress() const
{
    if (!peer_)
        return std::nullopt;
    return meet::Endpoint{ENET_NET_TO_HOST_32(peer_->address.host), peer_->address.port};
}

void EnetLink::SetTimeout(std::uint32_t minimumMs, std::uint32_t maximumMs)
{
    timeoutMin_ = matchTimeoutMin_ = minimumMs;
    timeoutMax_ = matchTimeoutMax_ = maximumMs;
    if (peer_)
        enet_peer_timeout(peer_, 0, timeoutMin_, timeoutMax_);
}

std::uint16_t EnetLink::Port() const
{
    ENetAddress a{};
    if (host_ && enet_socket_get_address(host_->socket, &a) == 0)
        return a.port;
    return 0;
}

void EnetLink::close(CloseReason reason, std::string why)
{
    if (state_ == State::Closed)
        return;
    state_ = State::Closed;
    closeReason_ = reason;
    closedBecause_ = std::move(why);
    peer_ = nullptr;
}

void EnetLink::DropGuest()
{
    if (!isHost_ || state_ != State::Connected || !peer_)
        return;
    enet_peer_disconnect_now(peer_, Bye);
    peer_ = nullptr;
    guestSecret_.reset();
    state_ = State::Waiting;
    received_.clear();
}

void EnetLink::dropHalfOpen()
{
    halfOpenSince_.resize(host_->peerCount, 0);
    const enet_uint32 now = enet_time_get();
    std::erase_if(returning_, [this, now](const Returning &r) {
        if (r.showedSecret && takePlace(r.peer))
            return true;
        if (now - r.since <= kGreetingMs)
            return false;
        ++refused_;
        enet_peer_disconnect(r.peer, Busy);
        return true;
    });
    const auto free =
        std::count_if(host_->peers, host_->peers + host_->peerCount,
                      [](const ENetPeer &p) { return p.state == ENET_PEER_STATE_DISCONNECTED; });
    const enet_uint32 greetingMs =
        std::size_t(free) < kSparePlaces ? kGreetingMs : kRoomyGreetingMs;
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer &p = host_->peers[i];
        const bool halfOpen = &p != peer_ && p.state != ENET_PEER_STATE_DISCONNECTED &&
                              p.state != ENET_PEER_STATE_CONNECTED;
        if (!halfOpen) {
            halfOpenSince_[i] = 0;
        } else if (halfOpenSince_[i] == 0) {
            halfOpenSince_[i] = now | 1; // never 0
        } else if (std::int32_t(now - halfOpenSince_[i]) > std::int32_t(greetingMs)) {
            // A signed difference: `since` may be a millisecond ahead (now | 1),
            // which must not read as a call weeks old.
            enet_peer_reset(&p);
            halfOpenSince_[i] = 0;
        }
    }
}

void EnetLink::Service(std::uint32_t waitMs)
{
    if (!host_)
        return;
    if (isHost_)
        dropHalfOpen();
    ENetEvent e;
    // A bounded number of events a call, so that a flood cannot hold the game.
    for (int n = 0; n < 1000 && service(n == 0 ? waitMs : 0, e) > 0; ++n) {
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT:
            connected(e);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (isReturning(e.peer)) {
                returningShowed(e.peer, {e.packet->data, e.packet->dataLength});
            } else if (e.peer == peer_ && e.packet->dataLength == 1 + kSecretBytes &&
                       e.packet->data[0] == std::uint8_t(Kind::Secret)) {
                // The link's own: the host's gift, or a stale secret a fresh
                // guest showed from an earlier match at this address.
                if (const auto p = Decode({e.packet->data, e.packet->dataLength}, Red);
                    p && !isHost_)
                    givenSecret_ = std::get<Secret>(*p).secret;
            } else if (e.peer == peer_ && state_ == State::Connected &&
                       e.packet->dataLength <= kMaxPacket) {
                received_.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
            } else if (const int w = watcherAt(e.peer); w >= 0) {
                const std::uint32_t id = watcherIds_[std::size_t(w)];
                const auto heard = std::count_if(fromWatchers_.begin(), fromWatchers_.end(),
                                                 [id](const FromWatcher &f) { return f.id == id; });
                if (std::size_t(heard) < kMaxFromWatcher && e.packet->dataLength <= 64)
                    fromWatchers_.push_back(
                        {id, {e.packet->data, e.packet->data + e.packet->dataLength}});
            }
            enet_packet_destroy(e.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (const int w = watcherAt(e.peer); w >= 0) {
                watchers_.erase(watchers_.begin() + w);
                watcherIds_.erase(watcherIds_.begin() + w);
                break;
            }
            std::erase_if(returning_, [&e](const Returning &r) { return r.peer == e.peer; });
            if (e.peer != peer_)
                break; // a refused caller going away
            if (e.data == Busy)
                close(CloseReason::Busy, "the host is already playing a match");
            else if (e.data == WrongVersion)
                close(CloseReason::WrongVersion, "the host runs another version of the game");
            else if (e.data == WatchersFull)
                close(CloseReason::WatchersFull, "the match has as many watchers as it takes");
            else if (e.data == TooSlow)
                close(CloseReason::TooSlow, "this watcher fell too far behind the match");
            else if (state_ == State::Connecting)
                close(CloseReason::NoAnswer, "no answer from the host");
            else
                close(CloseReason::Ended, "the connection to the other player ended");
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

int EnetLink::watcherAt(const ENetPeer *peer) const
{
    const auto it = std::find(watchers_.begin(), watchers_.end(), peer);
    return it == watchers_.end() ? -1 : int(it - watchers_.begin());
}

bool EnetLink::isReturning(const ENetPeer *peer) const
{
    return std::any_of(returning_.begin(), returning_.end(),
                       [peer](const Returning &r) { return r.peer == peer; });
}

void EnetLink::giveSecret()
{
    if (guestSecret_)
        Send({Encode(Secret{*guestSecret_}), true});
}

void EnetLink::returningShowed(ENetPeer *caller, std::span<const std::uint8_t> bytes)
{
    // Whatever it sends before its secret (its first inputs) is not for the match.
    const auto it = std::find_if(returning_.begin(), returning_.end(),
                                 [caller](const Returning &r) { return r.peer == caller; });
    if (bytes.empty() || bytes[0] != std::uint8_t(Kind::Secret) || it->showedSecret)
        return;
    const auto shown = Decode(bytes, Blue);
    // The guest's program started again: the call comes from the same address
    // (another port, as a new socket has), and it knows what only the guest was told.
    const bool guest = shown && guestSecret_ && peer_ && state_ == State::Connected &&
                       SameSecret(std::get<Secret>(*shown).secret, *guestSecret_) &&
                       caller->address.host == peer_->address.host;
    if (!guest) {
        returning_.erase(it);
        ++refused_;
        enet_peer_disconnect(caller, Busy);
        return;
    }
    it->showedSecret = true;
    if (takePlace(caller))
        returning_.erase(it);
}

bool EnetLink::takePlace(ENetPeer *caller)
{
    // The old program is silent (it sends every frame) before the new one takes over.
    if (!peer_ || state_ != State::Connected ||
        enet_time_get() - peer_->lastReceiveTime <= kGoneGuestMs)
        return false;
    enet_peer_reset(peer_);
    peer_ = caller;
    enet_peer_timeout(peer_, 0, matchTimeoutMin_, matchTimeoutMax_);
    received_.clear();
    ++guestReturns_;
    giveSecret();
    return true;
}

void EnetLink::connected(ENetEvent &e)
{
    if (!isHost_) {
        state_ = State::Connected;
        enet_peer_timeout(peer_, 0, matchTimeoutMin_, matchTimeoutMax_);
        // A returning program shows its secret before anything else it sends.
        if (presented_)
            Send({Encode(Secret{*presented_}), true});
        return;
    }
    if (e.data == kWatchHello && state_ != State::Closed) {
        if (watchers_.size() >= kMaxWatchers) {
            ++refused_;
            enet_peer_disconnect(e.peer, WatchersFull);
            return;
        }
        watchers_.push_back(e.peer);
        watcherIds_.push_back(nextWatcherId_++);
        enet_peer_timeout(e.peer, 0, timeoutMin_, timeoutMax_);
        return;
    }
    // It may be the guest's new program: it is heard out, for a moment, before
    // anything of the match is touched.
    if (peer_ && state_ == State::Connected && e.data == kReturnHello &&
        returning_.size() < kMaxReturning) {
        returning_.push_back({e.peer, enet_time_get()});
        return;
    }
    const bool ours = e.data == kHello || e.data == kReturnHello;
    if (peer_ || state_ == State::Closed || !ours) {
        // One guest a match, and only one that speaks our version.
        ++refused_;
        enet_peer_disconnect(e.peer, !ours && e.data != kWatchHello ? WrongVersion : Busy);
        return;
    }
    peer_ = e.peer;
    enet_peer_timeout(peer_, 0, matchTimeoutMin_, matchTimeoutMax_);
    state_ = State::Connected;
    guestSecret_ = NewRejoinSecret();
    giveSecret();
}

void EnetLink::SendToWatcher(std::uint32_t id, const Outgoing &packet)
{
    const auto it = std::find(watcherIds_.begin(), watcherIds_.end(), id);
    if (it == watcherIds_.end() || packet.bytes.size() > kMaxPacket)
        return;
    ENetPeer *to = watchers_[std::size_t(it - watcherIds_.begin())];
    ENetPacket *p = enet_packet_create(packet.bytes.data(), packet.bytes.size(),
                                       packet.reliable ? ENET_PACKET_FLAG_RELIABLE
                                                       : ENET_PACKET_FLAG_UNSEQUENCED);
    if (p && enet_peer_send(to, packet.reliable ? Reliable : Unreliable, p) != 0)
        enet_packet_destroy(p);
}

void EnetLink::DropWatcher(std::uint32_t id)
{
    const auto it = std::find(watcherIds_.begin(), watcherIds_.end(), id);
    if (it == watcherIds_.end())
        return;
    const std::size_t i = std::size_t(it - watcherIds_.begin());
    enet_peer_disconnect_now(watchers_[i], TooSlow);
    watchers_.erase(watchers_.begin() + std::ptrdiff_t(i));
    watcherIds_.erase(it);
}

void EnetLink::Send(const Outgoing &packet)
{
    if (!peer_ || state_ != State::Connected || packet.bytes.size() > kMaxPacket)
        return;
    ENetPacket *p = enet_packet_create(packet.bytes.data(), packet.bytes.size(),
                                       packet.reliable ? ENET_PACKET_FLAG_RELIABLE
                                                       : ENET_PACKET_FLAG_UNSEQUENCED);
    if (p && enet_peer_send(peer_, packet.reliable ? Reliable : Unreliable, p) != 0)
        enet_packet_destroy(p);
}

void EnetLink::Disconnect(std::uint32_t waitMs)
{
    // Watchers get what was sent to them, then the goodbye.
    for (ENetPeer *w : watchers_)
        enet_peer_disconnect_later(w, Bye);
    if (!watchers_.empty())
        enet_host_flush(host_);
    if (!peer_ || state_ == State::Closed) {
        close(CloseReason::Left, "left");
        return;
    }
    enet_peer_disconnect_later(peer_, Bye);
    const enet_uint32 until = enet_time_get() + waitMs;
    ENetEvent e;
    while (enet_time_get() < until && state_ != State::Closed) {
        if (service(10, e) <= 0)
            continue;
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
        else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer_)
            close(CloseReason::Left, "left");
    }
    if (peer_)
        enet_peer_reset(peer_);
    close(CloseReason::Left, "left");
}

void EnetLink::Abandon()
{
    if (peer_)
        enet_peer_reset(peer_);
    close(CloseReason::Left, "abandoned");
}

} // namespace net
