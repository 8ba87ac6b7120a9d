// The guest's secret in the kernel's keyring: a new program of the same user
// finds it, only this user may read it, and it goes when the match ends or its
// time runs out.
#include "net/RejoinKey.h"

#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using namespace net;

namespace
{

// "type;uid;gid;perm;description" of a key, as the kernel describes it.
std::string describe(const std::string &description)
{
    const long id =
        syscall(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, "user", description.c_str(), 0);
    if (id < 0)
        return {};
    char text[256] = {};
    const long n = syscall(SYS_keyctl, KEYCTL_DESCRIBE, id, text, sizeof text - 1);
    return n > 0 ? std::string(text) : std::string();
}

TEST(RejoinSecretTest, OnlyTheSameSecretIsTheSame)
{
    const RejoinSecret a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(SameSecret(a, a));
    for (std::size_t at : {std::size_t(0), std::size_t(7), kSecretBytes - 1}) {
        RejoinSecret b = a;
        b[at] ^= 0x80;
        EXPECT_FALSE(SameSecret(a, b)) << "byte " << at;
    }
    const auto one = NewRejoinSecret(), other = NewRejoinSecret();
    ASSERT_TRUE(one && other);
    EXPECT_FALSE(SameSecret(*one, *other));
}

TEST(RejoinKeyTest, ANewProgramOfThisUserFindsItUntilTheMatchEnds)
{
    const std::string place = "127.0.0.1:" + std::to_string(getpid());
    RejoinKey kept(place);
    const RejoinSecret secret{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    std::string error;
    if (!kept.Keep(secret, 60, error))
        GTEST_SKIP() << "this machine's kernel keyring is not available here: " << error;

    // Another program of the player, calling the same host, finds it; a call
    // to another host does not.
    EXPECT_EQ(RejoinKey(place).Find(), secret);
    EXPECT_FALSE(RejoinKey(place + "0").Find());
    // Readable by its user alone: all for the holder and the user, nothing for
    // the group or anyone else.
    const std::string description = describe("krugoboy:rejoin:" + place);
    ASSERT_FALSE(description.empty());
    EXPECT_NE(description.find(";3f3f0000;krugoboy:rejoin:" + place), std::string::npos)
        << description;

    kept.Forget();
    EXPECT_FALSE(RejoinKey(place).Find());
    EXPECT_FALSE(kept.Kept());
}

TEST(RejoinKeyTest, AKilledProgramsSecretGoesWithTheTimeTheHostWaits)
{
    const std::string place = "code expiry " + std::to_string(getpid());
    RejoinKey kept(place);
    std::string error;
    if (!kept.Keep(RejoinSecret{1}, 1, error))
        GTEST_SKIP() << "this machine's kernel keyring is not available here: " << error;
    EXPECT_TRUE(RejoinKey(place).Find());
    // The kernel ends it after a second; waited for by polling, at most ten.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone = !RejoinKey(place).Find();
    }
    EXPECT_TRUE(gone);
    kept.Forget();
}

} // namespace
