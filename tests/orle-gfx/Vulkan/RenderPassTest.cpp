/*
 * Tests the render pass and framebuffer wrappers by intercepting vkCreateRenderPass2 through the
 * shim. CapturingCreateRenderPass2 copies the attachment descriptions and the references of
 * subpass 0 into the global g_captured, then forwards the call, so the driver and the validation
 * layer still check it. RenderPassTest installs that override in ConfigureShim, which runs before
 * the suite's context exists. Each SetUp then clears g_captured, so a test sees only its own
 * calls. Each test builds a render pass from a RenderPassLayout and compares the captured sample
 * counts, load and store operations, layouts and attachment indices with what it expects.
 */
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanRenderPass.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// What the last vkCreateRenderPass2 was given; the call then goes on to the driver and the validation layer.
struct CapturedRenderPass
{
    // Each capture copies the previous count plus one, so this counts calls since the last SetUp;
    // a count of 0 proves no call reached Vulkan.
    uint32_t calls = 0;
    // Kept in attachment index order, so every value in the reference vectors below indexes into
    // this vector.
    std::vector<VkAttachmentDescription2> descriptions;
    std::vector<uint32_t> colorReferences;
    // Empty when the subpass has no resolve attachments.
    std::vector<uint32_t> resolveReferences;
    // Optionals tell "no depth attachment" apart from a depth attachment at index 0, which is what
    // a depth-only pass gives.
    std::optional<uint32_t> depthReference;
    std::optional<uint32_t> depthResolveReference;
    // Stays NONE when no depth-stencil resolve structure is chained to the subpass.
    VkResolveModeFlagBits depthResolveMode = VK_RESOLVE_MODE_NONE;
};
// Written by the shim callback and read by the test bodies; reset in each SetUp.
CapturedRenderPass g_captured;

// Copies the attachment index of each reference. A null array gives an empty vector whatever the
// count, so count 2 with a null pointer yields {}.
std::vector<uint32_t> Indices(const VkAttachmentReference2* references, uint32_t count)
{
    std::vector<uint32_t> indices;
    for(uint32_t i = 0; references != nullptr && i < count; ++i)
    {
        indices.push_back(references[i].attachment);
    }
    return indices;
}

// Builds a fresh record and assigns it whole at the end, so nothing from an earlier call lingers:
// a pass without depth leaves depthReference empty even if the previous pass had one. Only subpass
// 0 is read, so at least one subpass is assumed.
VKAPI_ATTR VkResult VKAPI_CALL CapturingCreateRenderPass2(VkDevice device, const VkRenderPassCreateInfo2* info,
                                                          const VkAllocationCallbacks* allocator,
                                                          VkRenderPass* renderPass)
{
    CapturedRenderPass captured;
    captured.calls = g_captured.calls + 1;
    captured.descriptions.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
    const VkSubpassDescription2& subpass = info->pSubpasses[0];
    captured.colorReferences = Indices(subpass.pColorAttachments, subpass.colorAttachmentCount);
    // Read with the colour count, because Vulkan sizes pResolveAttachments by
    // colorAttachmentCount.
    captured.resolveReferences = Indices(subpass.pResolveAttachments, subpass.colorAttachmentCount);
    if(subpass.pDepthStencilAttachment != nullptr)
    {
        captured.depthReference = subpass.pDepthStencilAttachment->attachment;
    }
    // Walks the pNext chain through VkBaseInStructure, the header every chained structure starts
    // with; if the resolve structure appeared twice, the last one would win.
    for(auto* next = static_cast<const VkBaseInStructure*>(subpass.pNext); next != nullptr; next = next->pNext)
    {
        if(next->sType == VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE)
        {
            const auto* resolve = reinterpret_cast<const VkSubpassDescriptionDepthStencilResolve*>(next);
            if(resolve->pDepthStencilResolveAttachment != nullptr)
            {
                captured.depthResolveReference = resolve->pDepthStencilResolveAttachment->attachment;
            }
            captured.depthResolveMode = resolve->depthResolveMode;
        }
    }
    // Stored before forwarding, so the capture is there even when the driver then fails the call.
    g_captured = captured;
    // Hands the unchanged arguments to the next implementation the shim holds for this function.
    return VulkanShim::Current().Next<PFN_vkCreateRenderPass2>("vkCreateRenderPass2")(device, info, allocator,
                                                                                      renderPass);
}

class RenderPassTest : public ShimmedVulkanTest<RenderPassTest>
{
public:
    // Called from SetUpTestSuite before the context is created, so the instance and device resolve
    // vkCreateRenderPass2 to the capturing function.
    static void ConfigureShim(VulkanShim& shim)
    {
        shim.Override("vkCreateRenderPass2", reinterpret_cast<PFN_vkVoidFunction>(&CapturingCreateRenderPass2));
    }

protected:
    void SetUp() override
    {
        // The base SetUp asserts that the suite's context exists; only then is the capture reset.
        ShimmedVulkanTest::SetUp();
        g_captured = {};
    }
};

// The two colour constants differ only in their load operation; both end in the shader-read
// layout.
constexpr AttachmentLayout kClearedColor{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal,
                                         vk::AttachmentLoadOp::eClear};
constexpr AttachmentLayout kLoadedColor{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal,
                                        vk::AttachmentLoadOp::eLoad};
constexpr AttachmentLayout kDepth{vk::Format::eD32Sfloat, vk::ImageLayout::eDepthStencilAttachmentOptimal,
                                  vk::AttachmentLoadOp::eClear};

// A cleared attachment's old contents are discarded, so it can start UNDEFINED; a loaded one must
// start in its own layout to keep its contents.
TEST_F(RenderPassTest, ASingleSampleColourAttachmentStartsUndefinedUnlessItIsLoaded)
{
    struct Case
    {
        AttachmentLayout attachment;
        VkImageLayout initialLayout;
    };
    const Case cases[] = {{kClearedColor, VK_IMAGE_LAYOUT_UNDEFINED},
                          {kLoadedColor, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    for(const Case& test : cases)
    {
        // Labels any failure inside the loop with the numeric load operation of the case.
        SCOPED_TRACE(int(test.attachment.loadOp));
        std::unique_ptr<VulkanRenderPass> renderPass =
            VulkanRenderPass::Create(Device(), {VK_SAMPLE_COUNT_1_BIT, {test.attachment}, std::nullopt});
        ASSERT_NE(renderPass, nullptr);
        ASSERT_EQ(g_captured.descriptions.size(), 1u);
        const VkAttachmentDescription2& description = g_captured.descriptions[0];
        EXPECT_EQ(description.samples, VK_SAMPLE_COUNT_1_BIT);
        EXPECT_EQ(description.loadOp, VkAttachmentLoadOp(test.attachment.loadOp));
        EXPECT_EQ(description.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
        EXPECT_EQ(description.initialLayout, test.initialLayout);
        EXPECT_EQ(description.finalLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        EXPECT_EQ(g_captured.colorReferences, std::vector<uint32_t>{0});
        EXPECT_TRUE(g_captured.resolveReferences.empty());
        EXPECT_FALSE(g_captured.depthReference.has_value());
        // The wrapper must hand back the attachment layout exactly as it was given.
        EXPECT_EQ(renderPass->GetLayout().colorAttachments.front(), test.attachment);
    }
}

TEST_F(RenderPassTest, AMultisampledPassDrawsIntoClearedTwinsAndResolvesIntoTheSingleSampleAttachments)
{
    // With 4 samples the attachments are ordered: single-sample colours 0 and 1, their 4-sample
    // twins 2 and 3, single-sample depth 4, 4-sample depth 5.
    const RenderPassLayout layout{VK_SAMPLE_COUNT_4_BIT, {kLoadedColor, kClearedColor}, kDepth};
    std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(Device(), layout);
    ASSERT_NE(renderPass, nullptr);

    // Sample counts by attachment index, following the order above.
    const std::vector<VkSampleCountFlagBits> expectedSamples = {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_1_BIT,
                                                                VK_SAMPLE_COUNT_4_BIT, VK_SAMPLE_COUNT_4_BIT,
                                                                VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_4_BIT};
    ASSERT_EQ(g_captured.descriptions.size(), expectedSamples.size());
    for(size_t i = 0; i < expectedSamples.size(); ++i)
    {
        EXPECT_EQ(g_captured.descriptions[i].samples, expectedSamples[i]) << i;
    }
    EXPECT_EQ(g_captured.descriptions[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
    // The twins are cleared whatever the attachment's own load operation, and their contents are not kept.
    EXPECT_EQ(g_captured.descriptions[2].loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(g_captured.descriptions[2].storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    EXPECT_EQ(g_captured.descriptions[2].finalLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // Only the single-sample depth attachment is checked for storing its stencil.
    EXPECT_EQ(g_captured.descriptions[4].stencilStoreOp, VK_ATTACHMENT_STORE_OP_STORE);
    EXPECT_EQ(g_captured.descriptions[5].finalLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // The subpass draws into the twins and resolves each of them into the single-sample attachment
    // at the same position.
    EXPECT_EQ(g_captured.colorReferences, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(g_captured.resolveReferences, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(g_captured.depthReference, 5u);
    EXPECT_EQ(g_captured.depthResolveReference, 4u);
    // Every GPU of Vulkan 1.2 resolves depth by taking sample zero.
    EXPECT_EQ(g_captured.depthResolveMode, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT);

    // A framebuffer for it takes its six views in the same order.
    const auto makeImage = [](vk::Format format, uint32_t usage, uint32_t samples)
    {
        ImageFormat description;
        description.width = 16;
        description.height = 16;
        description.format = format;
        return VulkanImage::Create(Device(), usage, description, samples);
    };
    const uint32_t colorUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    const uint32_t depthUsage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    std::vector<std::unique_ptr<VulkanImage>> images;
    images.push_back(makeImage(vk::Format::eB8G8R8A8Unorm, colorUsage, VK_SAMPLE_COUNT_1_BIT));
    images.push_back(makeImage(vk::Format::eB8G8R8A8Unorm, colorUsage, VK_SAMPLE_COUNT_1_BIT));
    // The multisampled twins are drawn into and resolved but never sampled, so they need only the
    // colour attachment usage.
    images.push_back(makeImage(vk::Format::eB8G8R8A8Unorm, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_SAMPLE_COUNT_4_BIT));
    images.push_back(makeImage(vk::Format::eB8G8R8A8Unorm, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_SAMPLE_COUNT_4_BIT));
    images.push_back(makeImage(vk::Format::eD32Sfloat, depthUsage, VK_SAMPLE_COUNT_1_BIT));
    images.push_back(makeImage(vk::Format::eD32Sfloat, depthUsage, VK_SAMPLE_COUNT_4_BIT));
    for(const auto& image : images)
    {
        ASSERT_NE(image, nullptr);
    }
    // Mirrors the render pass layout: two single-sample colour views, two multisampled colour
    // views and both depth views.
    FramebufferLayout framebufferLayout;
    framebufferLayout.width = 16;
    framebufferLayout.height = 16;
    framebufferLayout.samples = VK_SAMPLE_COUNT_4_BIT;
    framebufferLayout.renderPassLayout = layout;
    framebufferLayout.colorViews[0] = images[0]->GetFullView();
    framebufferLayout.colorViews[1] = images[1]->GetFullView();
    framebufferLayout.colorViewCount = 2;
    framebufferLayout.multisampledColorViews[0] = images[2]->GetFullView();
    framebufferLayout.multisampledColorViews[1] = images[3]->GetFullView();
    framebufferLayout.multisampledColorViewCount = 2;
    framebufferLayout.depthStencilView = images[4]->GetFullView();
    framebufferLayout.multisampledDepthStencilView = images[5]->GetFullView();

    // Built in the order the images were pushed, which is the render pass's attachment order;
    // CollectViews must return the views in that order.
    std::vector<VkImageView> expectedViews;
    for(const auto& image : images)
    {
        expectedViews.push_back(image->GetFullView());
    }
    EXPECT_EQ(VulkanFramebuffer::CollectViews(framebufferLayout), expectedViews);
    std::unique_ptr<VulkanFramebuffer> framebuffer =
        VulkanFramebuffer::Create(Device(), *renderPass, framebufferLayout);
    EXPECT_NE(framebuffer, nullptr);
}

TEST_F(RenderPassTest, ADepthOnlyLayoutGivesADepthOnlyPassAndAOneLayerFramebuffer)
{
    // No colour attachments and one sample, so the only attachment is depth at index 0 and there
    // is nothing to resolve.
    const RenderPassLayout layout{VK_SAMPLE_COUNT_1_BIT, {}, kDepth};
    std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(Device(), layout);
    ASSERT_NE(renderPass, nullptr);
    ASSERT_EQ(g_captured.descriptions.size(), 1u);
    EXPECT_TRUE(g_captured.colorReferences.empty());
    EXPECT_EQ(g_captured.depthReference, 0u);
    EXPECT_FALSE(g_captured.depthResolveReference.has_value());

    ImageFormat description;
    description.width = 8;
    description.height = 8;
    description.format = vk::Format::eD32Sfloat;
    std::unique_ptr<VulkanImage> depth =
        VulkanImage::Create(Device(), VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, description, VK_SAMPLE_COUNT_1_BIT);
    ASSERT_NE(depth, nullptr);
    FramebufferLayout framebufferLayout;
    framebufferLayout.width = 8;
    framebufferLayout.height = 8;
    // Vulkan requires at least one framebuffer layer and validation errors fail the test, so this
    // passes only if Create turns this 0 into one layer.
    framebufferLayout.layers = 0;
    framebufferLayout.renderPassLayout = layout;
    framebufferLayout.depthStencilView = depth->GetFullView();
    EXPECT_NE(VulkanFramebuffer::Create(Device(), *renderPass, framebufferLayout), nullptr);
}

TEST_F(RenderPassTest, TheNoneLoadOperationIsRefusedBeforeAnyVulkanCall)
{
    // An attachment with a load operation the wrapper refuses; it is used once as the depth
    // attachment and once as a colour attachment.
    const AttachmentLayout none{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal,
                                vk::AttachmentLoadOp(1000400000)};
    LogRecorder log;
    EXPECT_EQ(VulkanRenderPass::Create(Device(), {VK_SAMPLE_COUNT_1_BIT, {kClearedColor}, none}), nullptr);
    EXPECT_EQ(VulkanRenderPass::Create(Device(), {VK_SAMPLE_COUNT_1_BIT, {none}, std::nullopt}), nullptr);
    // No capture proves both refusals happened before any render pass reached Vulkan.
    EXPECT_EQ(g_captured.calls, 0u);
    // Exactly one error line for each of the two refused creations.
    EXPECT_EQ(CountLines(log, "ERRR"), 2u);
    EXPECT_TRUE(HasLine(log, "ERRR", "Cannot create render pass, LoadOp NoneEXT is not supported."));
}

} // namespace
} // namespace orle::vulkan_test
