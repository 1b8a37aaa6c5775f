/*
 * Checks that GetAppcastURL builds an appcast address from a base address and a channel number,
 * and that the built-in base address is an https address ending in the build-server folder.
 */
#include "Update/AppcastURL.h"

#include <gtest/gtest.h>

#include <string>

namespace orle
{
namespace
{

TEST(AppcastURLTest, EachChannelNamesItsFolderBelowTheBaseAddress)
{
    const std::string base = "http://127.0.0.1:8080/buildserver/";
    struct Case
    {
        int32_t channel;
        std::string expected;
    };
    // Channels 0 to 3 pick the numbered folders; 7 and -1 fall outside them, so only the file
    // suffix follows the base.
    const Case cases[] = {
        {0, base + "1_develop/appcast_exe.xml"},
        {1, base + "2_test/appcast_exe.xml"},
        {2, base + "3_acceptance/appcast_exe.xml"},
        {3, base + "4_production/appcast_exe.xml"},
        // A channel the table does not know adds no folder.
        {7, base + "_exe.xml"},
        {-1, base + "_exe.xml"},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(GetAppcastURL(base, c.channel), c.expected) << "channel " << c.channel;
    }
}

TEST(AppcastURLTest, TheBuiltInBaseAddressIsAnHttpsBuildServer)
{
    const std::string base(GetUpdateBaseAddress());
    EXPECT_EQ(base.rfind("https://", 0), 0u) << base;
    // Guards the subtraction below: 13 is the length of "/buildserver/", and a shorter base would
    // make size() - 13 wrap around.
    ASSERT_GE(base.size(), std::string("/buildserver/").size());
    EXPECT_EQ(base.substr(base.size() - 13), "/buildserver/");
    // The one-argument overload is expected to use the built-in base, so channel 3 gives its
    // production appcast.
    EXPECT_EQ(GetAppcastURL(3), base + "4_production/appcast_exe.xml");
}

} // namespace
} // namespace orle
