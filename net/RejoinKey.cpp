#include "net/RejoinKey.h"

#include <linux/keyctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net
{

namespace
{

// The keyring's calls, without a library of their own.
long addKey(const std::string &description, const RejoinSecret &secret)
{
    return syscall(SYS_add_key, "user", description.c_str(), secret.data(), secret.size(),
                   KEY_SPEC_USER_KEYRING);
}

long keyctl(int operation, unsigned long a, unsigned long b = 0, unsigned long c = 0,
            unsigned long d = 0)
{
    return syscall(SYS_keyctl, operation, a, b, c, d);
}

// This user may read it (a new program of the player); nobody else, the
// process's own group included. The kernel's permission bits: everything for
// the processes that hold it and for its user, nothing for group and others.
constexpr unsigned long kPossessorAll = 0x3f000000, kUserAll = 0x003f0000;
constexpr unsigned long kOwnerOnly = kPossessorAll | kUserAll;

} // namespace

std::optional<RejoinSecret> NewRejoinSecret()
{
    RejoinSecret secret{};
    std::size_t done = 0;
    for (int attempt = 0; done < secret.size() && attempt < 100; ++attempt) {
        const ssize_t n = getrandom(secret.data() + done, secret.size() - done, 0);
        if (n > 0)
            done += std::size_t(n);
        else if (errno != EINTR && errno != EAGAIN)
            break;
    }
    if (done < secret.size())
        return std::nullopt;
    return secret;
}

bool SameSecret(const RejoinSecret &a, const RejoinSecret &b)
{
    volatile std::uint8_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ = std::uint8_t(differ | (a[i] ^ b[i]));
    return differ == 0;
}

RejoinKey::RejoinKey(const std::string &place) : description_("krugoboy:rejoin:" + place) {}

std::optional<RejoinSecret> RejoinKey::Find() const
{
    const long id = keyctl(KEYCTL_SEARCH, (unsigned long)KEY_SPEC_USER_KEYRING,
                           reinterpret_cast<unsigned long>("user"),
                           reinterpret_cast<unsigned long>(description_.c_str()), 0);
    if (id < 0)
        return std::nullopt; // none, expired, revoked, or no keyring at all
    RejoinSecret secret{};
    if (keyctl(KEYCTL_READ, (unsigned long)id, reinterpret_cast<unsigned long>(secret.data()),
               secret.size()) != long(secret.size()))
        return std::nullopt;
    return secret;
}

bool RejoinKey::Keep(const RejoinSecret &secret, unsigned seconds, std::string &error)
{
    const long id = addKey(description_, secret);
    if (id < 0) {
        error = std::strerror(errno);
        return false;
    }
    id_ = id;
    if (keyctl(KEYCTL_SETPERM, (unsigned long)id_, kOwnerOnly) != 0 ||
        keyctl(KEYCTL_SET_TIMEOUT, (unsigned long)id_, seconds) != 0) {
        error = std::strerror(errno);
        Forget();
        return false;
    }
    return true;
}

void RejoinKey::Refresh(unsigned seconds)
{
    if (id_ > 0)
        keyctl(KEYCTL_SET_TIMEOUT, (unsigned long)id_, seconds);
}

void RejoinKey::Forget()
{
    if (id_ <= 0)
        return;
    // Invalidating takes it out of every keyring; an older kernel revokes it.
    if (keyctl(KEYCTL_INVALIDATE, (unsigned long)id_) != 0)
        keyctl(KEYCTL_REVOKE, (unsigned long)id_);
    id_ = -1;
}

} // namespace net
