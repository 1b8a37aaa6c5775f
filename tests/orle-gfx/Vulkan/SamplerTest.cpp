/*
 * Checks VulkanSampler in three ways. It creates a real sampler for every enumerated state on the
 * suite's shared headless device. It inspects the create-info built from a state without touching
 * any device. On a fixture whose sampler creation is forced to fail, it checks the one error line
 * that names the state and the driver's result. MakeState here builds states from raw bytes in the
 * same way as in the SamplerState tests.
 */
#include "ConstrainedGpuTest.h"
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include "Vulkan/SamplerState.h"
#include "Vulkan/VulkanSampler.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// Shares one context per suite through HeadlessVulkanTest.
class SamplerTest : public HeadlessVulkanTest
{
};

// Used only by the test that forces sampler creation to fail.
class SamplerOnConstrainedGpuTest : public ConstrainedGpuTest
{
};

SamplerState MakeState(uint8_t minFilter, uint8_t magFilter, uint8_t mipFilter, uint8_t xWrap, uint8_t yWrap,
                       uint8_t zWrap)
{
    return SamplerState{FilterMode(minFilter), FilterMode(magFilter), FilterMode(mipFilter),
                        WrapMode(xWrap),       WrapMode(yWrap),       WrapMode(zWrap)};
}

// Every sampler is kept alive in the vector until the end. Destroying one early could let the
// driver hand its handle to a later sampler, and the set of handles would then come out smaller
// than 216.
TEST_F(SamplerTest, EverySamplerStateMakesItsOwnSampler)
{
    const std::vector<SamplerState> states = SamplerState::EnumerateAll();
    ASSERT_EQ(states.size(), 216u);
    std::vector<std::unique_ptr<VulkanSampler>> samplers;
    std::set<VkSampler> handles;
    for(const SamplerState& state : states)
    {
        SCOPED_TRACE(state.ToString());
        std::unique_ptr<VulkanSampler> sampler = VulkanSampler::Create(Device(), state);
        ASSERT_NE(sampler, nullptr);
        // The sampler must report the state it was created from.
        EXPECT_TRUE(sampler->GetState() == state);
        handles.insert(sampler->GetSampler());
        samplers.push_back(std::move(sampler));
    }
    EXPECT_EQ(handles.size(), 216u);
    EXPECT_EQ(handles.count(VK_NULL_HANDLE), 0u);
}

// A plain TEST without a device, because MakeSamplerCreateInfo only builds a structure. Wrap
// values map 0 to clamp-to-edge, 1 to repeat and 2 to mirrored repeat; each case spreads these
// over all three axes.
TEST(VulkanSamplerTest, TheDescriptionMapsFiltersAndWrapsAndFixesEverythingElse)
{
    struct Case
    {
        SamplerState state;
        vk::Filter minFilter;
        vk::Filter magFilter;
        vk::SamplerMipmapMode mipmapMode;
        vk::SamplerAddressMode u;
        vk::SamplerAddressMode v;
        vk::SamplerAddressMode w;
    };
    const Case cases[] = {
        {MakeState(0, 0, 0, 0, 0, 0), vk::Filter::eNearest, vk::Filter::eNearest, vk::SamplerMipmapMode::eNearest,
         vk::SamplerAddressMode::eClampToEdge, vk::SamplerAddressMode::eClampToEdge,
         vk::SamplerAddressMode::eClampToEdge},
        {MakeState(1, 0, 1, 2, 0, 1), vk::Filter::eLinear, vk::Filter::eNearest, vk::SamplerMipmapMode::eLinear,
         vk::SamplerAddressMode::eMirroredRepeat, vk::SamplerAddressMode::eClampToEdge,
         vk::SamplerAddressMode::eRepeat},
        {MakeState(0, 1, 0, 1, 2, 2), vk::Filter::eNearest, vk::Filter::eLinear, vk::SamplerMipmapMode::eNearest,
         vk::SamplerAddressMode::eRepeat, vk::SamplerAddressMode::eMirroredRepeat,
         vk::SamplerAddressMode::eMirroredRepeat},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.state.ToString());
        const vk::SamplerCreateInfo info = VulkanSampler::MakeSamplerCreateInfo(test.state);
        EXPECT_EQ(info.minFilter, test.minFilter);
        EXPECT_EQ(info.magFilter, test.magFilter);
        EXPECT_EQ(info.mipmapMode, test.mipmapMode);
        EXPECT_EQ(info.addressModeU, test.u);
        EXPECT_EQ(info.addressModeV, test.v);
        EXPECT_EQ(info.addressModeW, test.w);
        // Every state shares these fixed fields: no anisotropy, no compare, a level-of-detail
        // range of 0 to 1000 and a transparent black border.
        EXPECT_EQ(info.flags, vk::SamplerCreateFlags());
        EXPECT_EQ(info.mipLodBias, 0.0f);
        EXPECT_EQ(info.anisotropyEnable, VK_FALSE);
        EXPECT_EQ(info.maxAnisotropy, 0.0f);
        EXPECT_EQ(info.compareEnable, VK_FALSE);
        EXPECT_EQ(info.compareOp, vk::CompareOp::eAlways);
        EXPECT_EQ(info.minLod, 0.0f);
        EXPECT_EQ(info.maxLod, 1000.0f);
        EXPECT_EQ(info.borderColor, vk::BorderColor::eFloatTransparentBlack);
        EXPECT_EQ(info.unnormalizedCoordinates, VK_FALSE);
    }
}

TEST_F(SamplerOnConstrainedGpuTest, AFailedCreationNamesTheStateInQuotesAndTheDriversResult)
{
    // Must be called before Create so the creation hits the forced failure.
    ConstrainedGpu::FailSamplerCreation();
    LogRecorder log;
    EXPECT_EQ(VulkanSampler::Create(Device(), MakeState(1, 1, 0, 0, 0, 0)), nullptr);
    // The quoted text is exactly the state's ToString, and the result is named as the enumerator
    // ErrorOutOfHostMemory.
    EXPECT_TRUE(HasLine(log, "ERRR",
                        "Failed creating sampler for sampler state \"Linear, Linear, Nearest, ClampToEdge, "
                        "ClampToEdge, ClampToEdge, 0\", error: ErrorOutOfHostMemory"));
    // The failure must be reported once, not also by a second error line.
    EXPECT_EQ(CountLines(log, "ERRR"), 1u);
}

} // namespace
} // namespace orle::vulkan_test
