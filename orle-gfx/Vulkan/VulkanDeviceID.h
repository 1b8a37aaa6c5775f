#pragma once

#include <cstdint>

namespace orle
{

// The key of an opened device in its instance's device table. A generation of 0 never belongs to a device, so the
// all-zero key stands for "no device".
struct VulkanDeviceID
{
    uint64_t index = 0;
    uint64_t generation = 0;

    [[nodiscard]] bool IsValid() const { return generation != 0; }
    bool operator==(const VulkanDeviceID&) const = default;
};

} // namespace orle
