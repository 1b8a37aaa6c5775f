#pragma once

#include "Vulkan/ImageFormat.h"

namespace orle
{

// An image description in one call, for the tables of the format and image tests.
inline ImageFormat MakeImageFormat(ImageType type, uint32_t width, uint32_t height, vk::Format format,
                                   uint64_t layers = 1, bool mipMapped = false, uint32_t depth = 1)
{
    ImageFormat description;
    description.type = type;
    description.width = width;
    description.height = height;
    description.depth = depth;
    description.format = format;
    description.layers = layers;
    description.mipMapped = mipMapped;
    return description;
}

} // namespace orle
