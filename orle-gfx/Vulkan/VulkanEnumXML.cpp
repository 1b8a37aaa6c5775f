/*
 * Writes Vulkan format, image layout and load-op values as XML attributes. One shared template
 * decides, value by value, whether to write the Vulkan-Hpp enumerator name or the plain number.
 */
#include "Vulkan/VulkanEnumXML.h"

#include "Core/XMLHelpers.h"

#include <tinyxml2.h>

namespace orle
{

namespace
{

template <typename Enum>
void WriteEnumerator(tinyxml2::XMLElement* element, const char* name, Enum value, uint64_t lastNamed)
{
    // The value is compared as an unsigned number against the last core enumerator. An image
    // layout of 1000001002 exceeds the limit ePreinitialized, so it is written as digits.
    const auto number = static_cast<uint64_t>(static_cast<uint32_t>(value));
    if(number <= lastNamed)
    {
        // vk::to_string gives the name without its leading "e", so the prefix is added to match
        // the identifier.
        element->SetAttribute(name, ("e" + vk::to_string(value)).c_str());
    }
    else
    {
        WriteXMLAttributeUInt64(element, name, number, XMLDefault::Write, 0);
    }
}

} // namespace

void WriteXMLAttributeFormat(tinyxml2::XMLElement* element, const char* name, vk::Format format)
{
    WriteEnumerator(element, name, format, uint64_t(vk::Format::eAstc12x12SrgbBlock));
}

void WriteXMLAttributeImageLayout(tinyxml2::XMLElement* element, const char* name, vk::ImageLayout layout)
{
    WriteEnumerator(element, name, layout, uint64_t(vk::ImageLayout::ePreinitialized));
}

void WriteXMLAttributeLoadOp(tinyxml2::XMLElement* element, const char* name, vk::AttachmentLoadOp loadOp)
{
    WriteEnumerator(element, name, loadOp, uint64_t(vk::AttachmentLoadOp::eDontCare));
}

} // namespace orle
