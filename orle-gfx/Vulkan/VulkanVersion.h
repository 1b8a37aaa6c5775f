#pragma once

#include "Core/Version.h"

#include <cstdint>

namespace orle
{

// The graphics library's own version and the Vulkan API version it is written against; both are handed to Vulkan
// (and the API version to the memory allocator).
inline constexpr Version EngineVersion{0, 18, 1, Version::RELEASE};
inline constexpr Version VulkanApiVersion{1, 2, 0, Version::RELEASE};
inline constexpr const char* kEngineName = "Orle Engine";

// A version as Vulkan packs it: major in the top 10 bits, minor in the next 10, micro (patch) in the low 12. The
// release type has no place there.
[[nodiscard]] constexpr uint32_t PackVulkanVersion(const Version& version)
{
    return (uint32_t(version.major) << 22) | (uint32_t(version.minor) << 12) | uint32_t(version.micro);
}

} // namespace orle
