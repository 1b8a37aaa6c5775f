#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// One attachment of a render pass: its format, the layout it is left in after the pass and how the pass starts with
// it (load, clear or don't care).
struct AttachmentLayout
{
    vk::Format format = vk::Format::eUndefined;
    vk::ImageLayout postPassLayout = vk::ImageLayout::eUndefined;
    vk::AttachmentLoadOp loadOp = vk::AttachmentLoadOp::eDontCare;

    bool operator==(const AttachmentLayout& other) const = default;
};

// What a render pass looks like: its sample count (a Vulkan sample-count bit), its colour attachments in output order
// and an optional depth-stencil attachment. Render passes and pipelines are shared between equal layouts.
struct RenderPassLayout
{
    uint32_t numMultiSamples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<AttachmentLayout> colorAttachments;
    std::optional<AttachmentLayout> depthStencilAttachment;

    bool operator==(const RenderPassLayout& other) const = default;
};

// Adds "numMultiSamples" ("e1" ... "e64", only when it differs from the default layout's), one "ColorAttachment" per
// colour attachment with all three attributes, and a "DepthStencilAttachment" when one is present and differs from
// {eUndefined, eUndefined, eDontCare}, with the attributes that differ from that.
void RenderPassLayoutToXML(const RenderPassLayout& layout, tinyxml2::XMLElement* element,
                           const RenderPassLayout& defaultLayout);

} // namespace orle
