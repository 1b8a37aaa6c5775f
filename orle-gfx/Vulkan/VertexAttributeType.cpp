/*
 * Maps each vertex attribute type to the Vulkan format a vertex input reads it as, through a table
 * indexed by the enumeration's value.
 */
#include "Vulkan/VertexAttributeType.h"

#include "Core/Assert.h"

namespace orle
{
namespace
{

// Indexed by the attribute type's value.
constexpr vk::Format kFormats[kVertexAttributeTypeCount] = {
    vk::Format::eR8Sint,           vk::Format::eR8G8Sint,         vk::Format::eR8G8B8A8Sint,
    vk::Format::eR8Snorm,          vk::Format::eR8G8Snorm,        vk::Format::eR8G8B8A8Snorm,
    vk::Format::eR8Uint,           vk::Format::eR8G8Uint,         vk::Format::eR8G8B8A8Uint,
    vk::Format::eR8Unorm,          vk::Format::eR8G8Unorm,        vk::Format::eR8G8B8A8Unorm,
    vk::Format::eR16Sint,          vk::Format::eR16G16Sint,       vk::Format::eR16G16B16A16Sint,
    vk::Format::eR16Snorm,         vk::Format::eR16G16Snorm,      vk::Format::eR16G16B16A16Snorm,
    vk::Format::eR16Uint,          vk::Format::eR16G16Uint,       vk::Format::eR16G16B16A16Uint,
    vk::Format::eR16Unorm,         vk::Format::eR16G16Unorm,      vk::Format::eR16G16B16A16Unorm,
    vk::Format::eR32Sint,          vk::Format::eR32G32Sint,       vk::Format::eR32G32B32Sint,
    vk::Format::eR32G32B32A32Sint, vk::Format::eR32Uint,          vk::Format::eR32G32Uint,
    vk::Format::eR32G32B32Uint,    vk::Format::eR32G32B32A32Uint, vk::Format::eR32Sfloat,
    vk::Format::eR32G32Sfloat,     vk::Format::eR32G32B32Sfloat,  vk::Format::eR32G32B32A32Sfloat,
};

} // namespace

vk::Format VertexAttributeTypeToVkFormat(VertexAttributeType type)
{
    // The table's order follows the enumeration: SBYTE1_NORM is 3 and picks eR8Snorm, and FLOAT3
    // is 34 and picks eR32G32B32Sfloat. Reordering either side silently changes the formats
    // pipelines get.
    const uint32_t index = uint32_t(type);
    // Checked before indexing, so a value cast from outside the 36 types never reads past the
    // table.
    Require(index < kVertexAttributeTypeCount,
            "orle::VertexAttributeTypeToVkFormat: the value is not a vertex attribute type");
    return kFormats[index];
}

} // namespace orle
