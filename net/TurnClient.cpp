/*
 * Keeps an allocation on a TURN relay and carries datagrams to several peers through it, owning no
 * socket: Step returns what must be sent and Receive takes what arrived. The stun helpers turn
 * messages into bytes and back, and sign or check them. Control runs from Allocate, through the
 * relay's challenge that brings realm and nonce, to a channel for the first peer, which makes the
 * client Ready; other peers' channels and the renewals follow. Step starts one request at a time,
 * and Receive matches the answer by the id and method that request() recorded. Once Ready, Wrap
 * and Receive carry data over the bound channels.
 */
#include "net/TurnClient.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace net
{

namespace stun
{

namespace
{

// Type (2 bytes), length (2), cookie (4) and transaction id (12). The length field leaves these 20
// bytes out, hence the subtractions of kHeader below.
constexpr std::size_t kHeader = 20;
constexpr std::size_t kMaxMessage = 1500;

// High byte first, as the wire wants it: 0x0103 goes out as 0x01, 0x03.
void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, std::uint16_t(v >> 16));
    put16(out, std::uint16_t(v));
}

// Checks no bounds: the caller must know that two bytes exist at `at`.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint16_t((b[at] << 8) | b[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at)
{
    return (std::uint32_t(get16(b, at)) << 16) | get16(b, at + 2);
}

QByteArray hmac(std::span<const std::uint8_t> bytes, const std::string &key)
{
    return QMessageAuthenticationCode::hash(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
        QByteArray::fromStdString(key), QCryptographicHash::Sha1);
}

} // namespace

// Gives the first attribute of that type if there are duplicates, null if there is none. The
// pointer reaches into this message, so it must not outlive it.
const std::vector<std::uint8_t> *Message::Find(std::uint16_t attribute) const
{
    for (const auto &[type, value] : attributes)
        if (type == attribute)
            return &value;
    return nullptr;
}

// With a key the message is signed and the integrity attribute comes last; with null it goes out
// unsigned.
std::vector<std::uint8_t> Encode(const Message &m, const std::string *key)
{
    std::vector<std::uint8_t> out;
    put16(out, m.type);
    put16(out, 0); // the length, once known
    put32(out, kMagicCookie);
    out.insert(out.end(), m.id.begin(), m.id.end());
    for (const auto &[type, value] : m.attributes) {
        put16(out, type);
        put16(out, std::uint16_t(value.size()));
        out.insert(out.end(), value.begin(), value.end());
        // Each value is filled with zeros to a multiple of 4, while its length field keeps the
        // true size: a 5-byte value says 5 and takes 8 bytes. Rounding the whole buffer works
        // because the header is itself a multiple of 4.
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    }
    if (key) {
        // The integrity covers the header with the length as if it ended here.
        const std::size_t length = out.size() - kHeader + 24;
        out[2] = std::uint8_t(length >> 8);
        out[3] = std::uint8_t(length);
        const QByteArray mac = hmac(out, *key);
        put16(out, MessageIntegrity);
        put16(out, 20);
        out.insert(out.end(), mac.begin(), mac.end());
    }
    // Fills the placeholder of an unsigned message; for a signed one it gives the same number as
    // above.
    const std::size_t length = out.size() - kHeader;
    out[2] = std::uint8_t(length >> 8);
    out[3] = std::uint8_t(length);
    return out;
}

// Takes a datagram whole or not at all. The size test stands first because the reads after it need
// a full header; two zero top bits tell a STUN message from ChannelData.
std::optional<Message> Decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeader || bytes.size() > kMaxMessage || (bytes[0] & 0xc0) != 0 ||
        get32(bytes, 4) != kMagicCookie || get16(bytes, 2) != bytes.size() - kHeader ||
        bytes.size() % 4 != 0)
        return std::nullopt;
    Message m;
    m.type = get16(bytes, 0);
    std::copy_n(bytes.begin() + 8, 12, m.id.begin());
    for (std::size_t at = kHeader; at < bytes.size();) {
        if (bytes.size() - at < 4)
            return std::nullopt;
        const std::uint16_t type = get16(bytes, at), length = get16(bytes, at + 2);
        const std::size_t padded = (std::size_t(length) + 3) & ~std::size_t(3);
        // Compares with what is left, padding included, so a length that runs past the end is
        // refused before anything is copied. The stored value leaves the padding out.
        if (bytes.size() - at - 4 < padded)
            return std::nullopt;
        m.attributes.push_back(
            {type, std::vector<std::uint8_t>(bytes.begin() + std::ptrdiff_t(at) + 4,
                                             bytes.begin() + std::ptrdiff_t(at) + 4 + length)});
        at += 4 + padded;
    }
    return m;
}

// Rebuilds what the sender hashed: the bytes before the attribute, with the header length set to
// end right after it. A message without the attribute counts as not holding.
bool IntegrityHolds(std::span<const std::uint8_t> bytes, const std::string &key)
{
    // Walk to the MESSAGE-INTEGRITY attribute; what follows it (a FINGERPRINT) is not covered.
    for (std::size_t at = kHeader; at + 4 <= bytes.size();) {
        const std::uint16_t type = get16(bytes, at), length = get16(bytes, at + 2);
        if (type == MessageIntegrity) {
            if (length != 20 || at + 24 > bytes.size())
                return false;
            std::vector<std::uint8_t> covered(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
            const std::size_t coveredLength = at - kHeader + 24;
            covered[2] = std::uint8_t(coveredLength >> 8);
            covered[3] = std::uint8_t(coveredLength);
            const QByteArray mac = hmac(covered, key);
            // The cast matters where char is signed: a MAC byte of 0xff would otherwise compare as
            // -1 against 255 and never match.
            return std::equal(mac.begin(), mac.end(), bytes.begin() + std::ptrdiff_t(at) + 4,
                              [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
        }
        at += 4 + ((std::size_t(length) + 3) & ~std::size_t(3));
    }
    return false;
}

// The result is the raw 16-byte digest, not hex text, and serves directly as the HMAC key.
std::string LongTermKey(const std::string &user, const std::string &realm,
                        const std::string &password)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(user + ':' + realm + ':' + password),
                                    QCryptographicHash::Md5)
        .toStdString();
}

// Eight bytes: a zero, the family (1 for IPv4), the port XORed with the cookie's upper half and
// the address XORed with the whole cookie. XOR undoes itself, so ReadXorAddress applies the same
// masks.
std::vector<std::uint8_t> XorAddress(const meet::Endpoint &e)
{
    std::vector<std::uint8_t> v{0, 0x01};
    put16(v, std::uint16_t(e.port ^ (kMagicCookie >> 16)));
    put32(v, e.address ^ kMagicCookie);
    return v;
}

std::optional<meet::Endpoint> ReadXorAddress(const std::vector<std::uint8_t> &v)
{
    if (v.size() != 8 || v[1] != 0x01) // IPv4 only: the match speaks nothing else
        return std::nullopt;
    return meet::Endpoint{get32(v, 4) ^ kMagicCookie,
                          std::uint16_t(get16(v, 2) ^ (kMagicCookie >> 16))};
}

} // namespace stun

namespace
{

std::vector<std::uint8_t> text(const std::string &s)
{
    return {s.begin(), s.end()};
}

std::vector<std::uint8_t> be32(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

} // namespace

// The peer given here has index 0 and is special: its channel makes the client Ready, and a
// refusal of it fails the whole client.
TurnClient::TurnClient(Credentials credentials, meet::Endpoint peer, Random random)
    : credentials_(std::move(credentials)), peers_{{peer}}, random_(std::move(random))
{
}

// The index returned is also the peer's channel offset, so entries must keep their places. A known
// peer gets its old index back; a new one can carry data only after a later Step has asked for its
// channel and the relay has agreed.
std::optional<std::size_t> TurnClient::AddPeer(const meet::Endpoint &peer)
{
    if (state_ == State::Failed)
        return std::nullopt;
    for (std::size_t i = 0; i < peers_.size(); ++i)
        if (peers_[i].at == peer)
            return i;
    if (peers_.size() == kMostPeers)
        return std::nullopt;
    peers_.push_back({peer});
    return peers_.size() - 1;
}

// Final: Step sends nothing from here on, and clearing waiting_ makes Receive drop late answers.
void TurnClient::fail(std::string why)
{
    state_ = State::Failed;
    failure_ = std::move(why);
    waiting_ = false;
}

// Records the method and id that Receive will compare, but leaves waiting_ and the timers to Step.
std::vector<std::uint8_t> TurnClient::request(std::uint16_t method)
{
    stun::Message m;
    m.type = method | stun::Request;
    random_(m.id);
    if (method == stun::Allocate)
        m.attributes.push_back({stun::RequestedTransport, be32(17u << 24)}); // UDP
    if (method == stun::ChannelBind) {
        // Peer i has channel kChannel + i; Wrap and Receive count on the same mapping.
        const std::uint16_t channel = std::uint16_t(kChannel + binding_);
        m.attributes.push_back(
            {stun::ChannelNumber, {std::uint8_t(channel >> 8), std::uint8_t(channel), 0, 0}});
        m.attributes.push_back({stun::XorPeerAddress, stun::XorAddress(peers_[binding_].at)});
    }
    if (method == stun::Refresh)
        m.attributes.push_back({stun::Lifetime, be32(lifetimeS_)});
    // The first Allocate goes out without credentials and unsigned, because the realm, which the
    // key is made from, comes only with the relay's challenge.
    if (!realm_.empty()) {
        m.attributes.push_back({stun::Username, text(credentials_.user)});
        m.attributes.push_back({stun::Realm, text(realm_)});
        m.attributes.push_back({stun::Nonce, text(nonce_)});
    }
    method_ = method;
    pending_ = m.id;
    return stun::Encode(m, realm_.empty() ? nullptr : &key_);
}

// Call it regularly with a clock that never goes back: the differences are unsigned, so an earlier
// time would look like a huge wait and end in failure.
std::vector<std::vector<std::uint8_t>> TurnClient::Step(std::uint64_t nowMs)
{
    std::vector<std::vector<std::uint8_t>> out;
    if (state_ == State::Failed)
        return out;
    if (waiting_) {
        // Giving up is measured from the first sending, retries from the latest, so retrying does
        // not put off the end.
        if (nowMs - firstMs_ >= kGiveUpMs) {
            fail("the relay does not answer");
            return out;
        }
        if (nowMs - sentMs_ >= kRetryMs) {
            // The same transaction again, so a late answer still counts.
            const std::uint16_t method = method_;
            out.push_back(request(method));
            sentMs_ = nowMs;
        }
        return out;
    }
    std::optional<std::uint16_t> due;
    if (state_ == State::Allocating)
        due = stun::Allocate;
    // Takes the lowest peer that lacks a channel or whose renewal is due, so peer 0 is bound
    // before the others. Refused peers are not asked again, and the allocation's refresh waits
    // until no channel is due.
    for (std::size_t i = 0; !due && i < peers_.size(); ++i)
        if (!peers_[i].refused && (!peers_[i].bound || nowMs >= peers_[i].bindAtMs)) {
            due = stun::ChannelBind;
            binding_ = i;
        }
    if (!due && nowMs >= refreshAtMs_)
        due = stun::Refresh;
    if (due) {
        out.push_back(request(*due));
        waiting_ = true;
        sentMs_ = firstMs_ = nowMs;
    }
    return out;
}

// Returns bytes only for a peer's data, with its index in `from` if that is not null. Answers from
// the relay just change the state and give nothing.
std::optional<std::vector<std::uint8_t>> TurnClient::Receive(std::span<const std::uint8_t> bytes,
                                                             std::uint64_t nowMs, std::size_t *from)
{
    // ChannelData: the channel number, the length, the data (padding allowed).
    if (bytes.size() >= 4 && (bytes[0] & 0xc0) == 0x40) {
        const std::uint16_t channel = std::uint16_t((bytes[0] << 8) | bytes[1]);
        const std::size_t length = std::size_t((bytes[2] << 8) | bytes[3]);
        const std::size_t peer = std::size_t(channel - kChannel);
        // The channel is compared before Bound is asked, since a number below kChannel makes the
        // subtraction wrap. Extra bytes are allowed but cut off: a length of 5 in a 12-byte
        // datagram gives 5 bytes.
        if (state_ != State::Ready || channel < kChannel || !Bound(peer) ||
            length > bytes.size() - 4)
            return std::nullopt;
        if (from)
            *from = peer;
        return std::vector<std::uint8_t>(bytes.begin() + 4,
                                         bytes.begin() + 4 + std::ptrdiff_t(length));
    }
    const std::optional<stun::Message> m = stun::Decode(bytes);
    // The mask clears the two class bits and leaves the method: an Allocate success 0x0103 and an
    // error 0x0113 both become 0x0003.
    if (!m || !waiting_ || m->id != pending_ || (m->type & 0x3eef) != method_)
        return std::nullopt; // not the answer to what is in flight
    const bool success = (m->type & 0x0110) == stun::Success;
    const bool error = (m->type & 0x0110) == stun::Error;
    // Once the realm is known, only an answer that knows the key counts.
    if (!realm_.empty() && !stun::IntegrityHolds(bytes, key_) && !(error && m->Find(stun::Nonce)))
        return std::nullopt;
    waiting_ = false;
    if (error) {
        const auto *code = m->Find(stun::ErrorCode);
        // The hundreds and the rest come in separate bytes: 4 and 38 make 438. A missing or short
        // code counts as 0 and is treated as a refusal.
        const int number = code && code->size() >= 4 ? (*code)[2] * 100 + (*code)[3] : 0;
        const auto *realm = m->Find(stun::Realm);
        const auto *nonce = m->Find(stun::Nonce);
        // The counter is raised only for a usable challenge and cleared by a success, so the
        // fourth in a row is handled as a refusal instead of looping forever.
        if ((number == 401 || number == 438) && nonce && nonce->size() <= 763 &&
            ++staleNonces_ <= 3) {
            // The relay's challenge, or a nonce that went stale: ask again with it.
            if (realm && realm_.empty()) {
                realm_.assign(realm->begin(), realm->end());
                key_ = stun::LongTermKey(credentials_.user, realm_, credentials_.password);
            }
            nonce_.assign(nonce->begin(), nonce->end());
            if (!realm_.empty()) {
                // The next Step sends the same request again, now with the nonce.
                if (method_ == stun::ChannelBind)
                    peers_[binding_].bindAtMs = 0;
                else if (method_ == stun::Refresh)
                    refreshAtMs_ = 0;
                return std::nullopt;
            }
        }
        if (method_ == stun::ChannelBind && binding_ > 0 && state_ == State::Ready) {
            // A peer added later that the relay will not serve: the others go on.
            peers_[binding_].refused = true;
            peers_[binding_].bound = false;
            return std::nullopt;
        }
        fail("the relay refused: error " + std::to_string(number));
        return std::nullopt;
    }
    if (!success)
        return std::nullopt;
    staleNonces_ = 0;
    if (method_ == stun::Allocate) {
        const auto *relayed = m->Find(stun::XorRelayedAddress);
        const auto address = relayed ? stun::ReadXorAddress(*relayed) : std::nullopt;
        if (!address) {
            fail("the relay gave no address");
            return std::nullopt;
        }
        relayed_ = address;
        // Without a valid Lifetime the value held before stays. Refresh comes at half of it: 600
        // seconds give 300000 ms, which leaves time for retries.
        if (const auto *life = m->Find(stun::Lifetime); life && life->size() == 4)
            lifetimeS_ =
                std::clamp<std::uint32_t>((std::uint32_t((*life)[0]) << 24) | ((*life)[1] << 16) |
                                              ((*life)[2] << 8) | (*life)[3],
                                          60, 3600);
        refreshAtMs_ = nowMs + std::uint64_t(lifetimeS_) * 1000 / 2;
        state_ = State::Binding;
    } else if (method_ == stun::ChannelBind) {
        if (binding_ == 0)
            state_ = State::Ready;
        peers_[binding_].bound = true;
        peers_[binding_].bindAtMs = nowMs + kBindEveryMs;
    } else if (method_ == stun::Refresh) {
        refreshAtMs_ = nowMs + std::uint64_t(lifetimeS_) * 1000 / 2;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> TurnClient::Wrap(std::span<const std::uint8_t> bytes,
                                                          std::size_t peer) const
{
    // The length field has 16 bits, so larger data is refused. It holds the size before padding: 5
    // bytes make a 12-byte datagram whose last 3 are zeros.
    if (state_ != State::Ready || !Bound(peer) || bytes.size() > 0xffff)
        return std::nullopt;
    const std::uint16_t channel = std::uint16_t(kChannel + peer);
    std::vector<std::uint8_t> out{std::uint8_t(channel >> 8), std::uint8_t(channel),
                                  std::uint8_t(bytes.size() >> 8), std::uint8_t(bytes.size())};
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize((out.size() + 3) & ~std::size_t(3), 0);
    return out;
}

// Builds a Refresh with lifetime 0, which tells the relay to drop the allocation. The caller must
// send it; no wait is started for the answer. Nothing is returned if no address was ever relayed
// or the client has failed.
std::optional<std::vector<std::uint8_t>> TurnClient::Release()
{
    if (!relayed_ || state_ == State::Failed)
        return std::nullopt;
    lifetimeS_ = 0;
    return request(stun::Refresh);
}

} // namespace net
