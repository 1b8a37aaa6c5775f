#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

// The types a vertex attribute may have: 8- and 16-bit integers (plain or normalised) with 1, 2 or 4 components,
// 32-bit integers and floats with 1 to 4. The values are stable: vertex stream formats are compared and written by
// them.
enum class VertexAttributeType : uint8_t
{
    SBYTE1 = 0,
    SBYTE2 = 1,
    SBYTE4 = 2,
    SBYTE1_NORM = 3,
    SBYTE2_NORM = 4,
    SBYTE4_NORM = 5,
    UBYTE1 = 6,
    UBYTE2 = 7,
    UBYTE4 = 8,
    UBYTE1_NORM = 9,
    UBYTE2_NORM = 10,
    UBYTE4_NORM = 11,
    SSHORT1 = 12,
    SSHORT2 = 13,
    SSHORT4 = 14,
    SSHORT1_NORM = 15,
    SSHORT2_NORM = 16,
    SSHORT4_NORM = 17,
    USHORT1 = 18,
    USHORT2 = 19,
    USHORT4 = 20,
    USHORT1_NORM = 21,
    USHORT2_NORM = 22,
    USHORT4_NORM = 23,
    SINT1 = 24,
    SINT2 = 25,
    SINT3 = 26,
    SINT4 = 27,
    UINT1 = 28,
    UINT2 = 29,
    UINT3 = 30,
    UINT4 = 31,
    FLOAT1 = 32,
    FLOAT2 = 33,
    FLOAT3 = 34,
    FLOAT4 = 35,
};

inline constexpr uint32_t kVertexAttributeTypeCount = 36;

// The Vulkan format of a vertex attribute type. A value outside the enumeration is a programming error.
[[nodiscard]] vk::Format VertexAttributeTypeToVkFormat(VertexAttributeType type);

} // namespace orle
