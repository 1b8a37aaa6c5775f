/*
 * Turns a SamplerState into a Vulkan sampler description and owns the VkSampler made from it.
 * Create builds the object first, so the destructor cleans up on every return, then asks the
 * driver through the device's dispatch table. MakeSamplerCreateInfo depends only on the state, so
 * it can be used on its own. The three converters below map the engine's enumerations to Vulkan's
 * and Require that each value is one of them.
 */
#include "Vulkan/VulkanSampler.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"

namespace orle
{

namespace
{

[[nodiscard]] vk::Filter ToVulkanFilter(FilterMode mode)
{
    Require(mode == FilterMode::Nearest || mode == FilterMode::Linear, "SamplerState filter out of range");
    // After the Require only two values remain, so anything that is not Linear is Nearest.
    return mode == FilterMode::Linear ? vk::Filter::eLinear : vk::Filter::eNearest;
}

// vk::SamplerMipmapMode is a separate type from vk::Filter, so the same two-way mapping is
// repeated here.
[[nodiscard]] vk::SamplerMipmapMode ToVulkanMipmapMode(FilterMode mode)
{
    Require(mode == FilterMode::Nearest || mode == FilterMode::Linear, "SamplerState mip filter out of range");
    return mode == FilterMode::Linear ? vk::SamplerMipmapMode::eLinear : vk::SamplerMipmapMode::eNearest;
}

[[nodiscard]] vk::SamplerAddressMode ToVulkanAddressMode(WrapMode mode)
{
    switch(mode)
    {
        case WrapMode::ClampToEdge:
            return vk::SamplerAddressMode::eClampToEdge;
        case WrapMode::Repeat:
            return vk::SamplerAddressMode::eRepeat;
        case WrapMode::RepeatMirrored:
            return vk::SamplerAddressMode::eMirroredRepeat;
    }
    // Reached only by a value that matches no enumerator, such as one cast from an out-of-range
    // integer; the return after it only gives every path a value.
    Require(false, "SamplerState wrap mode out of range");
    return vk::SamplerAddressMode::eClampToEdge;
}

} // namespace

VulkanSampler::VulkanSampler(const VulkanDevice& device, const SamplerState& state)
    : m_device(&device)
    , m_state(state)
{
}

VulkanSampler::~VulkanSampler()
{
    // Also runs when Create fails, and the handle is null then, so nothing is destroyed.
    if(m_sampler != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroySampler(m_device->GetHandle(), m_sampler, nullptr);
    }
}

vk::SamplerCreateInfo VulkanSampler::MakeSamplerCreateInfo(const SamplerState& state)
{
    vk::SamplerCreateInfo createInfo;
    createInfo.minFilter = ToVulkanFilter(state.minFilter);
    createInfo.magFilter = ToVulkanFilter(state.magFilter);
    createInfo.mipmapMode = ToVulkanMipmapMode(state.mipFilter);
    createInfo.addressModeU = ToVulkanAddressMode(state.xWrap);
    createInfo.addressModeV = ToVulkanAddressMode(state.yWrap);
    createInfo.addressModeW = ToVulkanAddressMode(state.zWrap);
    createInfo.mipLodBias = 0.0f;
    createInfo.anisotropyEnable = VK_FALSE;
    // Ignored by the driver because anisotropy is disabled above.
    createInfo.maxAnisotropy = 0.0f;
    createInfo.compareEnable = VK_FALSE;
    // Ignored because comparison is disabled; eAlways only fills the field.
    createInfo.compareOp = vk::CompareOp::eAlways;
    createInfo.minLod = 0.0f;
    // Far beyond the deepest mip chain (32 levels), so that no sampler ever clamps the chain.
    createInfo.maxLod = 1000.0f;
    // Only border address modes read this colour, and none of the three wrap modes maps to one.
    createInfo.borderColor = vk::BorderColor::eFloatTransparentBlack;
    createInfo.unnormalizedCoordinates = VK_FALSE;
    return createInfo;
}

std::unique_ptr<VulkanSampler> VulkanSampler::Create(const VulkanDevice& device, const SamplerState& state)
{
    // Made before the Vulkan call so the unique_ptr already owns it on the failure path.
    std::unique_ptr<VulkanSampler> sampler(new VulkanSampler(device, state));
    const VkSamplerCreateInfo createInfo = MakeSamplerCreateInfo(state);
    const VkResult result =
        device.GetDispatch().vkCreateSampler(device.GetHandle(), &createInfo, nullptr, &sampler->m_sampler);
    if(result != VK_SUCCESS)
    {
        // Cleared so the destructor of the discarded object never destroys a value the driver may
        // have left in it.
        sampler->m_sampler = VK_NULL_HANDLE;
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating sampler for sampler state \"", state.ToString(),
                                  "\", error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return sampler;
}

} // namespace orle
