#pragma once

#include "Vulkan/VertexAttributeType.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// One input of a vertex shader: its location, its format (one of the library's attribute types, or a Vulkan format
// given directly) and the bytes it occupies in the vertex.
struct VertexAttribute
{
    uint32_t location = 0;
    std::variant<VertexAttributeType, vk::Format> format = VertexAttributeType::FLOAT4;
    uint64_t size = 0;

    bool operator==(const VertexAttribute& other) const = default;
};

// The layout of one vertex buffer a pipeline reads: per vertex or per instance, its attributes and the stride from
// one element to the next (0: the stream has no vertices). A plain value compared by value.
struct VertexStreamFormat
{
    bool isPerInstance = false;
    std::vector<VertexAttribute> attributes;
    uint64_t stride = 0;

    bool operator==(const VertexStreamFormat& other) const = default;
};

// The XML name of an attribute type ("SBYTE1" ... "FLOAT4"); null outside the 36 types.
[[nodiscard]] const char* VertexAttributeTypeToXMLName(VertexAttributeType type);

// Adds "isPerInstance" (always) and a "VertexFormat" child with one "VertexAttribute" per attribute ("location",
// then "type" or "format", then "size").
void VertexStreamFormatToXML(const VertexStreamFormat& format, tinyxml2::XMLElement* element);

} // namespace orle
