/*
 * Builds a single-subpass graphics render pass from a RenderPassLayout through
 * vkCreateRenderPass2. Each color attachment and the optional depth-stencil attachment gets a
 * single-sample description. When the layout asks for more than one sample, each also gets a
 * multisampled twin that the subpass draws into and that resolves into the single-sample one. The
 * depth-stencil resolve modes are chosen from what the GPU supports.
 */
#include "Vulkan/VulkanRenderPass.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <optional>
#include <vector>

namespace orle
{

namespace
{

// Create refuses any attachment whose load op equals this value.
constexpr VkAttachmentLoadOp kLoadOpNone = VkAttachmentLoadOp(1000400000);

// The store op is always STORE so that results survive the pass. The stencil ops default to
// DONT_CARE, and only the depth-stencil attachment overrides them. samples is cast straight to the
// flag bit, so it must be a valid count such as 1, 2, 4 or 8.
VkAttachmentDescription2 MakeDescription(const AttachmentLayout& attachment, uint32_t samples)
{
    VkAttachmentDescription2 description{};
    description.sType = VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2;
    description.format = VkFormat(attachment.format);
    description.samples = VkSampleCountFlagBits(samples);
    description.loadOp = VkAttachmentLoadOp(attachment.loadOp);
    description.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Loaded contents arrive in the layout the previous use left them in; anything else starts undefined.
    description.initialLayout = attachment.loadOp == vk::AttachmentLoadOp::eLoad
                                    ? VkImageLayout(attachment.postPassLayout)
                                    : VK_IMAGE_LAYOUT_UNDEFINED;
    // The attachment ends the pass in postPassLayout, and a LOAD assumes the image already sits in
    // that same layout.
    description.finalLayout = VkImageLayout(attachment.postPassLayout);
    return description;
}

VkAttachmentReference2 MakeReference(uint32_t attachment, VkImageLayout layout)
{
    VkAttachmentReference2 reference{};
    reference.sType = VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2;
    reference.attachment = attachment;
    reference.layout = layout;
    return reference;
}

// Both default to NONE, the result when no candidate fits.
struct ResolveModes
{
    VkResolveModeFlagBits depth = VK_RESOLVE_MODE_NONE;
    VkResolveModeFlagBits stencil = VK_RESOLVE_MODE_NONE;
};

// The first pair of depth and stencil resolve modes the GPU supports, in order of preference.
ResolveModes ChooseResolveModes(const vk::PhysicalDeviceDepthStencilResolveProperties& properties)
{
    struct Candidate
    {
        VkResolveModeFlagBits depth;
        VkResolveModeFlagBits stencil;
        bool needsIndependentResolveNone;
        bool needsIndependentResolve;
    };
    // Vulkan requires independentResolve when depth and stencil use different non-NONE modes, and
    // independentResolveNone when exactly one of them is NONE; each candidate records which one it
    // needs. A GPU whose stencil modes hold neither SAMPLE_ZERO nor AVERAGE skips the first two
    // candidates. If independentResolveNone is set, it then takes the third: depth SAMPLE_ZERO
    // with no stencil resolve.
    static constexpr Candidate kCandidates[] = {
        {VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, false, false},
        {VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_AVERAGE_BIT, false, true},
        {VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_NONE, true, false},
        {VK_RESOLVE_MODE_AVERAGE_BIT, VK_RESOLVE_MODE_AVERAGE_BIT, false, false},
        {VK_RESOLVE_MODE_AVERAGE_BIT, VK_RESOLVE_MODE_NONE, true, false},
    };
    const auto depthModes = uint32_t(properties.supportedDepthResolveModes);
    const auto stencilModes = uint32_t(properties.supportedStencilResolveModes);
    for(const Candidate& candidate : kCandidates)
    {
        // NONE (0) is a mode every GPU has.
        const bool depthSupported = (depthModes & candidate.depth) == uint32_t(candidate.depth);
        const bool stencilSupported = (stencilModes & candidate.stencil) == uint32_t(candidate.stencil);
        if(!depthSupported || !stencilSupported)
        {
            continue;
        }
        if(candidate.needsIndependentResolveNone && !properties.independentResolveNone)
        {
            continue;
        }
        if(candidate.needsIndependentResolve && !properties.independentResolve)
        {
            continue;
        }
        return {candidate.depth, candidate.stencil};
    }
    return {};
}

} // namespace

VulkanRenderPass::VulkanRenderPass(const VulkanDevice& device, const RenderPassLayout& layout)
    : m_device(&device)
    , m_layout(layout)
{
}

VulkanRenderPass::~VulkanRenderPass()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyRenderPass(m_device->GetHandle(), m_handle, nullptr);
    }
}

std::unique_ptr<VulkanRenderPass> VulkanRenderPass::Create(const VulkanDevice& device, const RenderPassLayout& layout)
{
    Logger& logger = Logger::GetInstance();
    const uint32_t samples = layout.numMultiSamples;
    // samples holds a raw count compared with the 1-sample flag bit, whose value is 1; any other
    // count, such as 4, turns on the resolve twins.
    const bool multisampled = samples != VK_SAMPLE_COUNT_1_BIT;
    const auto refusesLoadOp = [](const AttachmentLayout& attachment)
    {
        return VkAttachmentLoadOp(attachment.loadOp) == kLoadOpNone;
    };
    // Checked before any structure is built, so nothing is half-made when the layout is refused.
    bool refused = std::any_of(layout.colorAttachments.begin(), layout.colorAttachments.end(), refusesLoadOp);
    refused = refused || (layout.depthStencilAttachment && refusesLoadOp(*layout.depthStencilAttachment));
    if(refused)
    {
        logger.Log(LogLevel::ERRR, "Cannot create render pass, LoadOp NoneEXT is not supported.");
        return nullptr;
    }

    std::vector<VkAttachmentDescription2> descriptions;
    std::vector<VkAttachmentReference2> colorReferences;
    std::vector<VkAttachmentReference2> resolveReferences;
    for(const AttachmentLayout& attachment : layout.colorAttachments)
    {
        // Each reference takes the index its description is about to get, which is the current
        // size of descriptions.
        colorReferences.push_back(
            MakeReference(uint32_t(descriptions.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
        descriptions.push_back(MakeDescription(attachment, VK_SAMPLE_COUNT_1_BIT));
    }
    // Take two color attachments, a depth attachment and 4 samples. The single-sample colors are 0
    // and 1, their twins 2 and 3, the single-sample depth 4 and its twin 5. The color references
    // point at 2 and 3, the resolve references at 0 and 1, the depth reference at 5 and the depth
    // resolve at 4. With one sample, the same layout gives colors 0 and 1 and depth 2.
    if(multisampled)
    {
        // The single-sample attachments become the resolve targets; the pass draws into cleared twins.
        resolveReferences = colorReferences;
        for(size_t i = 0; i < layout.colorAttachments.size(); ++i)
        {
            colorReferences[i] = MakeReference(uint32_t(descriptions.size()), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            VkAttachmentDescription2 twin = MakeDescription(layout.colorAttachments[i], samples);
            // The twin's contents are needed only inside the pass: it is cleared at the start and
            // not stored, and the resolve carries the result out.
            twin.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            twin.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            twin.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            twin.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            descriptions.push_back(twin);
        }
    }

    std::optional<VkAttachmentReference2> depthReference;
    std::optional<VkAttachmentReference2> depthResolveReference;
    if(layout.depthStencilAttachment)
    {
        const AttachmentLayout& depth = *layout.depthStencilAttachment;
        depthReference = MakeReference(uint32_t(descriptions.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        VkAttachmentDescription2 description = MakeDescription(depth, VK_SAMPLE_COUNT_1_BIT);
        // Unlike color attachments, the depth-stencil attachment loads its stencil the same way as
        // its depth and stores both.
        description.stencilLoadOp = VkAttachmentLoadOp(depth.loadOp);
        description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        descriptions.push_back(description);
        if(multisampled)
        {
            depthResolveReference = depthReference;
            depthReference =
                MakeReference(uint32_t(descriptions.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
            VkAttachmentDescription2 twin = MakeDescription(depth, samples);
            twin.stencilLoadOp = VkAttachmentLoadOp(depth.loadOp);
            twin.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            twin.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            twin.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            twin.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            descriptions.push_back(twin);
        }
    }

    // Chained into the subpass even when not multisampled; with a null resolve attachment it asks
    // for no depth-stencil resolve.
    VkSubpassDescriptionDepthStencilResolve depthResolve{};
    depthResolve.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE;
    if(depthResolveReference)
    {
        const ResolveModes modes = ChooseResolveModes(device.GetPhysicalDevice().GetDepthStencilResolveProperties());
        depthResolve.depthResolveMode = modes.depth;
        depthResolve.stencilResolveMode = modes.stencil;
        // The optional lives until the create call, so this pointer stays valid for it.
        depthResolve.pDepthStencilResolveAttachment = &*depthResolveReference;
    }

    VkSubpassDescription2 subpass{};
    subpass.sType = VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_2;
    subpass.pNext = &depthResolve;
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pResolveAttachments = resolveReferences.empty() ? nullptr : resolveReferences.data();
    subpass.pDepthStencilAttachment = depthReference ? &*depthReference : nullptr;

    VkRenderPassCreateInfo2 createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO_2;
    createInfo.attachmentCount = uint32_t(descriptions.size());
    createInfo.pAttachments = descriptions.empty() ? nullptr : descriptions.data();
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;

    // The object is made first so that the driver writes the handle into the member the destructor
    // checks. On failure the handle is reset to null before the object is deleted.
    std::unique_ptr<VulkanRenderPass> renderPass(new VulkanRenderPass(device, layout));
    const VkResult result =
        device.GetDispatch().vkCreateRenderPass2(device.GetHandle(), &createInfo, nullptr, &renderPass->m_handle);
    if(result != VK_SUCCESS)
    {
        renderPass->m_handle = VK_NULL_HANDLE;
        logger.Log(LogLevel::ERRR, "Failed creating render pass with ", uint64_t(descriptions.size()),
                   " attachments, error: ", VulkanResultText(result));
        return nullptr;
    }
    return renderPass;
}

} // namespace orle
