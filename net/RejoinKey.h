#pragma once
// The secret a host gives its guest at its first join, and where the guest's
// program keeps it: a new program of the same player presents it to come back
// into the match, so a stranger at the guest's address cannot take the guest's
// place. It lives in the kernel's keyring of this user (readable by this user
// only, never on disk), for as long as the host waits for a silent guest, and is
// removed when the match ends.
#include "net/Protocol.h"

#include <cstdint>
#include <optional>
#include <string>

namespace net
{

// A fresh secret from the kernel's random source; nothing when there is none.
std::optional<RejoinSecret> NewRejoinSecret();
// Compares in a time that does not depend on where the two first differ.
bool SameSecret(const RejoinSecret &a, const RejoinSecret &b);

class RejoinKey
{
  public:
    // `place` names the match's host as this player called it: its address and
    // port, or its match code.
    explicit RejoinKey(const std::string &place);
    ~RejoinKey() = default;
    RejoinKey(const RejoinKey &) = delete;
    RejoinKey &operator=(const RejoinKey &) = delete;

    // The secret an earlier program of this player kept for this host.
    std::optional<RejoinSecret> Find() const;
    // Keeps `secret`, readable by this user only, for `seconds`; false (and the
    // reason in `error`) when the keyring cannot take it.
    bool Keep(const RejoinSecret &secret, unsigned seconds, std::string &error);
    // The match goes on: the key lives `seconds` from now.
    void Refresh(unsigned seconds);
    // The match is over: the key goes at once.
    void Forget();
    bool Kept() const { return id_ > 0; }

  private:
    std::string description_;
    long id_ = -1;
};

} // namespace net
