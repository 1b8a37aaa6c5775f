#pragma once

#include "Data/Store/ActivityInstance.h"
#include "Vulkan/VertexStreamFormat.h"

namespace orle
{

// The instance stream of the "ActivityChannels" program, describing ActivityInstance (24 bytes): location 0 the
// start and location 1 the duration, each two 32-bit unsigned words (R32G32_UINT, 8 bytes); location 2 red, green,
// blue and depth as normalised bytes (R8G8B8A8_UNORM, 4 bytes; the program sees depth / 255); then 4 spare bytes as
// an unbound attribute of format UNDEFINED, which the pipeline skips. Per instance, stride 24. The application also
// checks at start-up that the GPU reads every attribute with a defined format from vertex buffers.
[[nodiscard]] inline VertexStreamFormat MakeActivityVertexStreamFormat()
{
    VertexStreamFormat format;
    format.isPerInstance = true;
    format.attributes = {
        VertexAttribute{0, vk::Format::eR32G32Uint, 8},
        VertexAttribute{1, vk::Format::eR32G32Uint, 8},
        VertexAttribute{2, vk::Format::eR8G8B8A8Unorm, 4},
        VertexAttribute{uint32_t(-1), vk::Format::eUndefined, 4},
    };
    format.stride = 24;
    static_assert(sizeof(ActivityInstance) == 24);
    return format;
}

} // namespace orle
