/*
 * Serializes a vertex stream format to XML: the per-instance flag goes on the element itself, then
 * a VertexFormat child holds one VertexAttribute element per attribute, in order. Library
 * attribute types are written by name from a table indexed by the enumeration's value. Formats
 * given directly as Vulkan formats go through the shared format writer under "format" instead.
 */
#include "Vulkan/VertexStreamFormat.h"

#include "Core/XMLHelpers.h"
#include "Vulkan/VulkanEnumXML.h"

#include <tinyxml2.h>

namespace orle
{

namespace
{

constexpr const char* kAttributeTypeNames[] = {
    "SBYTE1",  "SBYTE2",  "SBYTE4",  "SBYTE1_NORM",  "SBYTE2_NORM",  "SBYTE4_NORM",
    "UBYTE1",  "UBYTE2",  "UBYTE4",  "UBYTE1_NORM",  "UBYTE2_NORM",  "UBYTE4_NORM",
    "SSHORT1", "SSHORT2", "SSHORT4", "SSHORT1_NORM", "SSHORT2_NORM", "SSHORT4_NORM",
    "USHORT1", "USHORT2", "USHORT4", "USHORT1_NORM", "USHORT2_NORM", "USHORT4_NORM",
    "SINT1",   "SINT2",   "SINT3",   "SINT4",        "UINT1",        "UINT2",
    "UINT3",   "UINT4",   "FLOAT1",  "FLOAT2",       "FLOAT3",       "FLOAT4"};
// Ties the name table to the enumeration's count, so adding a type without adding its name fails
// to compile; the names must still stay in enum order.
static_assert(std::size(kAttributeTypeNames) == kVertexAttributeTypeCount);

} // namespace

const char* VertexAttributeTypeToXMLName(VertexAttributeType type)
{
    const auto index = static_cast<size_t>(type);
    // A value cast from outside the enumeration, e.g. 40, gives null rather than a read past the
    // table.
    return index < std::size(kAttributeTypeNames) ? kAttributeTypeNames[index] : nullptr;
}

void VertexStreamFormatToXML(const VertexStreamFormat& format, tinyxml2::XMLElement* element)
{
    WriteXMLAttributeBool(element, "isPerInstance", format.isPerInstance, XMLDefault::Write, false);
    tinyxml2::XMLElement* vertexFormat = element->InsertNewChildElement("VertexFormat");
    for(const VertexAttribute& attribute : format.attributes)
    {
        tinyxml2::XMLElement* child = vertexFormat->InsertNewChildElement("VertexAttribute");
        WriteXMLAttributeUInt64(child, "location", attribute.location, XMLDefault::Write, 0);
        if(const auto* type = std::get_if<VertexAttributeType>(&attribute.format))
        {
            const char* name = VertexAttributeTypeToXMLName(*type);
            // An unnamed type is still written as its number, e.g. type="40", instead of being
            // dropped.
            if(name != nullptr)
            {
                child->SetAttribute("type", name);
            }
            else
            {
                WriteXMLAttributeUInt64(child, "type", uint64_t(*type), XMLDefault::Write, 0);
            }
        }
        else
        {
            WriteXMLAttributeFormat(child, "format", std::get<vk::Format>(attribute.format));
        }
        WriteXMLAttributeUInt64(child, "size", attribute.size, XMLDefault::Write, 0);
    }
}

} // namespace orle
