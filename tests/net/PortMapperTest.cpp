// What a home router says about itself is checked before the port mapper
// asks it anything: a device must describe and control itself on the
// gateway's own address, and the public address it names must be one.
#include "net/PortMapper.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace net
