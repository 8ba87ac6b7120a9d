#pragma once
// The meeting server's rules, apart from its socket: a host registers and gets a
// code, a guest (or a watcher) looks the code up, and both are told each other's
// addresses and, where a relay is set up, credentials for it. Time and chance
// come from the caller, so tests drive it exactly.
//
// Everything is bounded: the hosts, the hosts of one address, the askers whose
// rates are kept, the challenges a second. An asker must prove its address (echo
// a challenge's cookie) before anything is kept for it or anything larger than
// its request is sent, so a forged sender gets nothing kept and nothing sent
// anywhere but one small challenge.
#include "meet/MeetProtocol.h"

#include <functional>
#include <map>
#include <unordered_map>

namespace meet
{

struct ServerConfig {
    std::size_t maxHosts = 20000;
    int hostsPerAddress = 16; // a whole flat behind one router may host
    std::uint32_t hostLifetimeS = 90;
    std::size_t maxAskers = 65536;
    // Every request of one address; lookups of codes that do not exist, apart.
    double requestsPerS = 10, requestBurst = 20;
    double missesPerS = 0.2, missBurst = 5;
    // Tells to one host of the askers of its code.
    double tellsPerS = 4, tellBurst = 8;
    // Watchers brought to one host: at most this many addresses, each holding
    // its place while it keeps asking and this long after (the host itself
    // takes no more watchers than that at once either).
    std::size_t watchersPerCode = 8;
    std::uint32_t watcherPlaceS = 60;
    double challengesPerS = 5000;
    // The TURN relay of this server and the secret it shares with it (the TURN
    // REST API scheme); no relay when the address is 0 or the secret empty.
    Endpoint relay;
    std::string relaySecret;
    std::uint32_t relayLifetimeS = 3 * 3600;
};

struct Now {
    std::uint64_t ms = 0;   // a monotonic clock
    std::int64_t unixS = 0; // wall time, which the relay's credentials are checked against
};

struct Outgoing {
    Endpoint to;
    std::vector<std::uint8_t> bytes;
};

// The relay's credentials for one user name: the password is the base64 of
// HMAC-SHA1 over the name with the shared secret.
std::string RelayPassword(const std::string &secret, const std::string &user);

class MeetServer
{
  public:
    using Random = std::function<void(std::span<std::uint8_t>)>;
    MeetServer(ServerConfig config, Random random);

    std::vector<Outgoing> Receive(const Endpoint &from, std::span<const std::uint8_t> bytes,
                                  const Now &now);
    // Forgets hosts that stopped registering and askers that have been quiet.
    void Sweep(const Now &now);

    std::size_t Hosts() const { return hosts_.size(); }
    std::size_t Askers() const { return askers_.size(); }
    Cookie CookieFor(const Endpoint &who, std::uint64_t nowMs) const;

  private:
    struct Bucket {
        double tokens = 0;
        std::uint64_t atMs = 0;
        // The tokens there would be at `nowMs`, and taking one of them.
        double after(double perS, double burst, std::uint64_t nowMs) const;
        bool take(double perS, double burst, std::uint64_t nowMs);
    };
    struct Host {
        Endpoint seenAs, local;
        std::uint64_t expiresMs = 0;
        std::uint32_t matches = 0;
        Bucket tells;
        struct Watcher {
            Endpoint at;
            std::uint64_t askedMs = 0;
        };
        std::vector<Watcher> watchers; // at most watchersPerCode
    };
    struct Asker {
        Bucket requests, misses;
        std::uint64_t seenMs = 0;
    };

    bool proven(const Endpoint &from, const Cookie &cookie, std::uint64_t nowMs) const;
    Asker *asker(std::uint32_t address, const Now &now);
    void reply(std::vector<Outgoing> &out, const Endpoint &to, const Message &m);
    void onRegister(std::vector<Outgoing> &out, const Endpoint &from, const Register &m,
                    const Now &now);
    void onLookup(std::vector<Outgoing> &out, const Endpoint &from, Asker &who, const Lookup &m,
                  const Now &now);
    void onUnregister(const Endpoint &from, const Unregister &m);
    // Whether a watcher at `from` has (or now takes) one of the host's places.
    bool watcherPlace(Host &host, const Endpoint &from, std::uint64_t nowMs) const;
    Matched matched(const Code &code, Host &host, const Endpoint &to, Role peerRole,
                    const Endpoint &peerPublic, const Endpoint &peerLocal, char forWhom,
                    const Now &now);
    void forget(std::map<Code, Host>::iterator host);
    Code newCode();

    ServerConfig config_;
    Random random_;
    std::array<std::uint8_t, 32> cookieKey_{};
    std::map<Code, Host> hosts_;
    std::map<Endpoint, Code> codeOf_;
    std::unordered_map<std::uint32_t, int> hostsAt_;
    std::unordered_map<std::uint32_t, Asker> askers_;
    Bucket challenges_;
};

} // namespace meet
