#pragma once

#include "Core/String.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

// The kinds of image the engine makes. "2D" has one layer; the array and cube kinds use the layer count.
enum class ImageType : uint8_t
{
    Type1D = 0,
    Type2D = 1,
    Type2DArray = 2,
    Cubemap = 3,
    CubemapArray = 4,
};

// "1D", "2D", "2DArray", "Cubemap", "CubemapArray"; "Unknown" for any other value.
[[nodiscard]] String ImageTypeToString(ImageType type);

// The engine's description of an image: its kind, extent, Vulkan pixel format, layer count and whether it has the
// full mip chain down to 1x1. Images, views, transfers, the image manager and every log line about an image are
// built from it. A plain value; the queries are pure (an undefined or unknown format only logs a warning).
//
// Depth is kept, printed and halved along the mip chain, but no image kind multiplies by it: the engine makes no
// 3D images.
struct ImageFormat
{
    ImageType type = ImageType::Type2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    vk::Format format = vk::Format::eUndefined; // undefined marks an unset description
    uint64_t layers = 1;
    bool mipMapped = false;

    // Whether the format is block-compressed or a YCbCr format (packed 4:2:2 or multi-planar), from the format
    // alone. An undefined format warns and counts as uncompressed.
    [[nodiscard]] bool UsesTextureCompression() const;

    // 1 without a mip chain; otherwise floor(log2(largest of width, height, depth)) + 1.
    [[nodiscard]] uint64_t GetNumMipLevels() const;

    // Bytes the image's texels occupy, packed (depth-stencil formats included): allocation asks with
    // (true, false); read-backs, which turn 16-bit float channels into 32-bit ones, ask with (false, true). An
    // undefined format, or one whose size is not known here (the multi-planar YCbCr, ASTC HDR and vendor
    // formats), warns and gives 0.
    [[nodiscard]] uint64_t GetMemorySize(bool includeMipChain, bool widenHalfFloats) const;

    // For log lines, e.g. "2D:1920x1080x1 [ 1 ] @ B8G8R8A8Unorm".
    [[nodiscard]] String ToString() const;

    // Texels of the first level (rows and layers as the kind has them), plus the smaller levels when asked and the
    // image is mip-mapped.
    [[nodiscard]] uint64_t GetTexelCount(bool includeMipChain) const;

    // Blocks of blockWidth x blockHeight texels per level (at least one in each direction), times the layer count,
    // with the mip chain as in GetTexelCount.
    [[nodiscard]] uint64_t GetBlockCount(uint32_t blockWidth, uint32_t blockHeight, bool includeMipChain) const;

    bool operator==(const ImageFormat&) const = default;

private:
    // The next smaller mip level: each non-zero dimension halved, down to 1.
    [[nodiscard]] ImageFormat GetNextMipLevel() const;
    [[nodiscard]] bool HasNextMipLevel(bool includeMipChain) const;
};

// The aspects of an image of the format: depth for the depth-only formats, stencil for S8_UINT, depth and stencil
// for the combined formats, colour for every other format. Barriers, views and copies all take it from here.
[[nodiscard]] vk::ImageAspectFlags GetImageAspectMask(vk::Format format);

// True for the formats whose images are depth-stencil attachments: D16, D32, D16S8, D24S8 and D32S8 (the
// stencil-only S8_UINT is not among them).
[[nodiscard]] bool IsDepthFormat(vk::Format format);

} // namespace orle
