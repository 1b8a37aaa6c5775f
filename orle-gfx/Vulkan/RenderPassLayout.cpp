/*
 * Writes a render pass layout to XML as attributes and child elements, leaving out what matches a
 * default. The sample count is compared with the given default layout, and the depth-stencil
 * attachment with a default-constructed AttachmentLayout.
 */
#include "Vulkan/RenderPassLayout.h"

#include "Core/XMLHelpers.h"
#include "Vulkan/VulkanEnumXML.h"

#include <string>
#include <tinyxml2.h>

namespace orle
{

void RenderPassLayoutToXML(const RenderPassLayout& layout, tinyxml2::XMLElement* element,
                           const RenderPassLayout& defaultLayout)
{
    // The field holds a sample-count bit, whose value equals the count, so VK_SAMPLE_COUNT_4_BIT
    // becomes "e4".
    if(layout.numMultiSamples != defaultLayout.numMultiSamples)
    {
        // The Vulkan-Hpp enumerator of the sample count: "e1", "e2", ... "e64".
        element->SetAttribute("numMultiSamples", ("e" + std::to_string(layout.numMultiSamples)).c_str());
    }
    // Colour attachments are always written, one child each and in order, since their position is
    // the output slot.
    for(const AttachmentLayout& attachment : layout.colorAttachments)
    {
        tinyxml2::XMLElement* child = element->InsertNewChildElement("ColorAttachment");
        WriteXMLAttributeFormat(child, "format", attachment.format);
        WriteXMLAttributeImageLayout(child, "postPassLayout", attachment.postPassLayout);
        WriteXMLAttributeLoadOp(child, "loadOp", attachment.loadOp);
    }
    // A present depth-stencil attachment equal to this is not written at all, the same as an
    // absent one.
    const AttachmentLayout unset;
    if(layout.depthStencilAttachment && *layout.depthStencilAttachment != unset)
    {
        const AttachmentLayout& attachment = *layout.depthStencilAttachment;
        tinyxml2::XMLElement* child = element->InsertNewChildElement("DepthStencilAttachment");
        if(attachment.format != unset.format)
        {
            WriteXMLAttributeFormat(child, "format", attachment.format);
        }
        if(attachment.postPassLayout != unset.postPassLayout)
        {
            WriteXMLAttributeImageLayout(child, "postPassLayout", attachment.postPassLayout);
        }
        if(attachment.loadOp != unset.loadOp)
        {
            WriteXMLAttributeLoadOp(child, "loadOp", attachment.loadOp);
        }
    }
}

} // namespace orle
