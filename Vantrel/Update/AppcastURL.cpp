/*
 * Builds an appcast address from a base address and an update channel number by appending the
 * channel's folder part and "_exe.xml".
 */
#include "Update/AppcastURL.h"

#include <array>

namespace orle
{

namespace
{

constexpr std::array<std::string_view, 4> kChannelFolders = {
    "1_develop/appcast",
    "2_test/appcast",
    "3_acceptance/appcast",
    "4_production/appcast",
};

} // namespace

std::string GetAppcastURL(int32_t channel)
{
    return GetAppcastURL(GetUpdateBaseAddress(), channel);
}

std::string GetAppcastURL(std::string_view baseAddress, int32_t channel)
{
    std::string address(baseAddress);
    // Channel 3 gives the base plus "4_production/appcast_exe.xml". Channel -1 or 4 gives the base
    // plus "_exe.xml".
    if(channel >= 0 && size_t(channel) < kChannelFolders.size())
    {
        address += kChannelFolders[size_t(channel)];
    }
    address += "_exe.xml";
    return address;
}

std::string_view GetUpdateBaseAddress()
{
    // The value comes from a preprocessor definition supplied to the build.
    return VANTREL_UPDATE_BASE_ADDRESS;
}

} // namespace orle
