#pragma once

#include "Vulkan/SamplerState.h"
#include "Vulkan/VulkanHpp.h"

#include <memory>

namespace orle
{

class VulkanDevice;

// The VkSampler of one SamplerState: the state's filters and wrap modes, no anisotropy, no comparison, the whole
// mip chain (LOD 0 to 1000), transparent black border, normalised coordinates. The image manager makes one for every
// state when it starts.
//
// Owns the VkSampler; points to the device, which outlives it. Created and destroyed on any thread, read-only in
// between.
class VulkanSampler
{
public:
    // Null after a logged error when the driver cannot make the sampler. The state's fields must lie within their
    // enumerations (every state the engine builds does); anything else is a programming error and stops the process.
    [[nodiscard]] static std::unique_ptr<VulkanSampler> Create(const VulkanDevice& device, const SamplerState& state);

    // The description Create passes to the driver.
    [[nodiscard]] static vk::SamplerCreateInfo MakeSamplerCreateInfo(const SamplerState& state);

    ~VulkanSampler();

    VulkanSampler(const VulkanSampler&) = delete;
    VulkanSampler& operator=(const VulkanSampler&) = delete;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] const SamplerState& GetState() const { return m_state; }
    [[nodiscard]] VkSampler GetSampler() const { return m_sampler; }

private:
    VulkanSampler(const VulkanDevice& device, const SamplerState& state);

    const VulkanDevice* m_device; // not owned
    SamplerState m_state;
    VkSampler m_sampler = VK_NULL_HANDLE;
};

} // namespace orle
