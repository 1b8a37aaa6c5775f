#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orle
{

// The appcast of an update channel: the base address followed by the channel's folder part, "_exe" and ".xml".
//
//   channel  configuration text  folder part
//   0        "NIGHTLY"           "1_develop/appcast"
//   1        "ALPHA"             "2_test/appcast"
//   2        "BETA"              "3_acceptance/appcast"
//   3        "RELEASE"           "4_production/appcast"
//   other                        none: the base address followed directly by "_exe.xml"
//
// The base address is the build's VANTREL_UPDATE_BASE_URL (an https address ending in "/buildserver/"); tests name
// their own server through the second form. Any thread.
[[nodiscard]] std::string GetAppcastURL(int32_t channel);
[[nodiscard]] std::string GetAppcastURL(std::string_view baseAddress, int32_t channel);

// The build's base address of the update server.
[[nodiscard]] std::string_view GetUpdateBaseAddress();

} // namespace orle
