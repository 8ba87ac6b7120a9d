// What a home router says is checked: a device must describe and control
// itself on the gateway's own address, the public address it names must be
// one, and a mapping is taken only for the port asked. A NAT-PMP router of the
// test's own on the loopback answers honestly, lies or keeps silent.
#include "net/PortMapper.h"
#include "LoopbackRouter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace net
{
namespace
{

TEST(PortMapperTest, OnlyAnHttpAddressByNumberIsTakenFromADevicesUrl)
{
    const struct {
        const char *url;
        std::optional<std::uint32_t> host;
    } cases[] = {
        {"http://192.168.1.1:5000/rootDesc.xml", 0xc0a80101},
        {"HTTP://10.0.0.138/ctl/IPConn", 0x0a00008a},
        {"http://192.168.1.1", 0xc0a80101},
        {"https://192.168.1.1:5000/", std::nullopt},
        {"http://router.home:5000/", std::nullopt},
        {"http://192.168.1.1.example:80/", std::nullopt},
        {"http://192.168.1.1@10.0.0.1/", std::nullopt},
        {"http://:5000/", std::nullopt},
        {"http://", std::nullopt},
        {"192.168.1.1:5000", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlHostAddress(c.url), c.host) << (c.url ? c.url : "(none)");
}

TEST(PortMapperTest, APublicAddressIsNoneOfThoseThatCannotBeCalled)
{
    const struct {
        std::uint32_t address;
        bool plausible;
    } cases[] = {
        {0xc6336402, true},  // 198.51.100.2
        {0x0a000001, true},  // 10.0.0.1: a router behind another one still forwards
        {0xdfffffff, true},  // 223.255.255.255
        {0x00000000, false}, // 0.0.0.0
        {0x00010203, false}, // 0.1.2.3
        {0x7f000001, false}, // 127.0.0.1
        {0xe0000001, false}, // 224.0.0.1
        {0xffffffff, false}, // 255.255.255.255
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlausiblePublic(c.address), c.plausible) << std::hex << c.address;
}

TEST(PortMapperTest, AMappingIsTakenOnlyFromAnAnswerThatHoldsAndGoesAtTheEnd)
{
    using Answer = LoopbackRouter::Answer;
    const struct {
        Answer answer;
        const char *what;
        bool granted;
    } cases[] = {
        {Answer::Honest, "an honest router", true},
        {Answer::ForAnotherPort, "a mapping of another port", false},
        {Answer::LoopbackAsPublic, "the loopback as the public address", false},
        {Answer::Silent, "a silent router", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackRouter router(c.answer);
        if (!router.Bound())
            GTEST_SKIP() << "UDP port 5351 of the loopback is taken: no router of the test's own";
        {
            PortMapper mapper(27960, {0x7f000001, false});
            for (int i = 0; i < 500 && !mapper.Settled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(mapper.Settled()) << "every answer is awaited a bounded time";
            const auto mapped = mapper.Mapped();
            ASSERT_EQ(mapped.has_value(), c.granted);
            if (mapped) {
                EXPECT_EQ(mapped->way, PortMapper::Way::NatPmp);
                EXPECT_EQ(mapped->external, (meet::Endpoint{0xc6336402, 27960}));
            }
        }
        EXPECT_EQ(router.Removals(27960), c.granted ? 1 : 0)
            << "the mapper's end drops what it got";
    }
}

} // namespace
} // namespace net
