/*
 * Describes engine images and sizes them from their Vulkan format. Lookup tables key on raw
 * vk::Format values, grouped in runs of consecutive values: bytes per texel for uncompressed
 * formats, block dimensions and bytes for block-compressed ones, and the sets of compressed,
 * half-float and packed 4:2:2 formats. GetMemorySize picks the first table that holds the format
 * and multiplies its size by a texel or block count. Both counts walk the mip chain level by level
 * through GetNextMipLevel and HasNextMipLevel. Free functions name the image kinds and pick depth
 * and stencil aspects from the format.
 */
#include "Vulkan/ImageFormat.h"

#include "Core/Assert.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orle
{
namespace
{

// A closed range of raw vk::Format values; the formats of the size tables come in runs of consecutive values.
struct FormatRange
{
    // Both ends are inclusive: {9, 15} holds seven formats, and a single format is written with
    // first equal to last.
    uint32_t first;
    uint32_t last;
};

// One run of uncompressed formats that share a texel size in bytes.
struct TexelSize
{
    FormatRange formats;
    uint32_t bytes;
};

// Bytes per texel of the uncompressed formats.
constexpr TexelSize kTexelSizes[] = {
    {{1, 1}, 1},
    {{9, 15}, 1},
    {{127, 127}, 1},
    {{2, 8}, 2},
    {{16, 22}, 2},
    {{70, 76}, 2},
    {{124, 124}, 2},
    {{23, 36}, 3},
    {{128, 128}, 3},
    {{37, 69}, 4},
    {{77, 83}, 4},
    {{98, 100}, 4},
    {{122, 123}, 4},
    {{125, 126}, 4},
    {{129, 129}, 4},
    {{130, 130}, 5},
    {{84, 90}, 6},
    {{91, 97}, 8},
    {{101, 103}, 8},
    {{110, 112}, 8},
    {{104, 106}, 12},
    {{107, 109}, 16},
    {{113, 115}, 16},
    {{116, 118}, 24},
    {{119, 121}, 32},
    // The 10- and 12-bit formats padded to 16 bits per channel.
    {{1000156007, 1000156007}, 2},
    {{1000156017, 1000156017}, 2},
    {{1000156008, 1000156008}, 4},
    {{1000156018, 1000156018}, 4},
    {{1000156009, 1000156009}, 8},
    {{1000156019, 1000156019}, 8},
};

// One run of block formats that share a block's texel width, texel height and byte size.
struct BlockSize
{
    FormatRange formats;
    uint32_t width;
    uint32_t height;
    uint32_t bytes;
};

// Block-compressed formats: BC, ETC2, EAC, ASTC (LDR) and PVRTC.
constexpr BlockSize kBlockSizes[] = {
    {{131, 134}, 4, 4, 8},
    {{139, 140}, 4, 4, 8},
    {{147, 150}, 4, 4, 8},
    {{153, 154}, 4, 4, 8},
    {{135, 138}, 4, 4, 16},
    {{141, 146}, 4, 4, 16},
    {{151, 152}, 4, 4, 16},
    {{155, 156}, 4, 4, 16},
    {{157, 158}, 4, 4, 16},
    {{159, 160}, 5, 4, 16},
    {{161, 162}, 5, 5, 16},
    {{163, 164}, 6, 5, 16},
    {{165, 166}, 6, 6, 16},
    {{167, 168}, 8, 5, 16},
    {{169, 170}, 8, 6, 16},
    {{171, 172}, 8, 8, 16},
    {{173, 174}, 10, 5, 16},
    {{175, 176}, 10, 6, 16},
    {{177, 178}, 10, 8, 16},
    {{179, 180}, 10, 10, 16},
    {{181, 182}, 12, 10, 16},
    {{183, 184}, 12, 12, 16},
    // PVRTC: the even values are 2 bits per pixel (8x4 blocks), the odd ones 4 bits per pixel (4x4 blocks).
    {{1000054000, 1000054000}, 8, 4, 8},
    {{1000054002, 1000054002}, 8, 4, 8},
    {{1000054004, 1000054004}, 8, 4, 8},
    {{1000054006, 1000054006}, 8, 4, 8},
    {{1000054001, 1000054001}, 4, 4, 8},
    {{1000054003, 1000054003}, 4, 4, 8},
    {{1000054005, 1000054005}, 4, 4, 8},
    {{1000054007, 1000054007}, 4, 4, 8},
};

// Formats stored compressed or as YCbCr: BC, ETC2, EAC, ASTC, PVRTC, ASTC HDR, the 4:2:2 and multi-planar YCbCr
// formats (without the padded single-plane 10- and 12-bit ones), the 4:4:4 two-plane formats.
constexpr FormatRange kCompressedFormats[] = {
    {131, 184},
    {1000054000, 1000054007},
    {1000066000, 1000066013},
    {1000156000, 1000156006},
    {1000156010, 1000156016},
    {1000156020, 1000156033},
    {1000330000, 1000330003},
};

// The 16-bit float formats, which a read-back widens to 32-bit floats.
constexpr uint32_t kHalfFloatFormats[] = {76, 83, 90, 97};

// The packed 4:2:2 formats: two texels share one 4-byte block.
constexpr uint32_t kPacked422Formats[] = {1000156000, 1000156001};

bool IsIn(FormatRange range, uint32_t format)
{
    return format >= range.first && format <= range.last;
}

// Rounds up: 10 texels in blocks of 4 need 3 blocks. The inputs come from 32-bit sizes, so the sum
// stays far within 64 bits.
uint64_t CeilDivide(uint64_t value, uint64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

String ImageTypeToString(ImageType type)
{
    switch(type)
    {
        case ImageType::Type1D:
            return "1D";
        case ImageType::Type2D:
            return "2D";
        case ImageType::Type2DArray:
            return "2DArray";
        case ImageType::Cubemap:
            return "Cubemap";
        case ImageType::CubemapArray:
            return "CubemapArray";
    }
    // Reached only for values outside the enumerators.
    return "Unknown";
}

bool ImageFormat::UsesTextureCompression() const
{
    const uint32_t value = uint32_t(format);
    // Value 0 is vk::Format::eUndefined, which marks an unset description.
    if(value == 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, FormatFunctionPrefix("orle::ImageFormat::UsesTextureCompression"),
                                  "Undefined image format used, returning asif uncompressed.");
        return false;
    }
    // A linear scan over the ranges. Any format outside all of them, the depth formats included,
    // counts as uncompressed.
    return std::any_of(std::begin(kCompressedFormats), std::end(kCompressedFormats),
                       [value](FormatRange range) { return IsIn(range, value); });
}

uint64_t ImageFormat::GetNumMipLevels() const
{
    if(!mipMapped)
    {
        return 1;
    }
    // Unlike GetImageMipLevelCount, this includes depth. Example: 300x200x1 gives log2(300) of
    // about 8.23, truncated to 8, plus 1 for 9 levels. The 1u turns an all-zero size into log2(1)
    // = 0 and one level.
    const uint32_t largest = std::max({width, height, depth, 1u});
    return uint64_t(std::log2(double(largest))) + 1;
}

uint64_t ImageFormat::GetMemorySize(bool includeMipChain, bool widenHalfFloats) const
{
    const uint32_t value = uint32_t(format);
    Logger& logger = Logger::GetInstance();
    if(value == 0)
    {
        logger.Log(LogLevel::WARN, "Cannot calculate memory size for undefined image format");
        return 0;
    }
    // The tables are tried in order: texel sizes first, then the packed 4:2:2 pair, then blocks.
    // The first match decides the size.
    for(const TexelSize& size : kTexelSizes)
    {
        if(IsIn(size.formats, value))
        {
            // Widening doubles the stored bytes only for the listed half-float formats: a 2-byte
            // texel counts 4 and an 8-byte one counts 16.
            const bool widen = widenHalfFloats && std::find(std::begin(kHalfFloatFormats), std::end(kHalfFloatFormats),
                                                            value) != std::end(kHalfFloatFormats);
            return GetTexelCount(includeMipChain) * (widen ? size.bytes * 2 : size.bytes);
        }
    }
    if(std::find(std::begin(kPacked422Formats), std::end(kPacked422Formats), value) != std::end(kPacked422Formats))
    {
        // Two texels share one 4-byte block: a 4x2 image has 8 texels and takes 16 bytes.
        return GetTexelCount(includeMipChain) / 2 * 4;
    }
    for(const BlockSize& block : kBlockSizes)
    {
        if(IsIn(block.formats, value))
        {
            // Example: a 10x10 image with 4x4 blocks of 8 bytes has 3 x 3 = 9 blocks, which is 72
            // bytes.
            return GetBlockCount(block.width, block.height, includeMipChain) * block.bytes;
        }
    }
    logger.Log(LogLevel::WARN, FormatFunctionPrefix("orle::ImageFormat::GetMemorySize"),
               "No memory size is known for image format ", vk::to_string(format), ", returning 0.");
    return 0;
}

String ImageFormat::ToString() const
{
    String text = ImageTypeToString(type);
    text += ":" + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    text += " [ " + std::to_string(layers) + " ]";
    text += " @ " + vk::to_string(format);
    return text;
}

uint64_t ImageFormat::GetTexelCount(bool includeMipChain) const
{
    uint64_t texels = 0;
    for(ImageFormat level = *this;; level = level.GetNextMipLevel())
    {
        uint64_t rows = 1;
        uint64_t levelLayers = 1;
        // Only the array and cube kinds multiply by layers. 1D counts one row whatever its height,
        // and 2D ignores its layer count.
        switch(level.type)
        {
            case ImageType::Type2D:
                rows = level.height;
                break;
            case ImageType::Type2DArray:
            case ImageType::Cubemap:
            case ImageType::CubemapArray:
                rows = level.height;
                levelLayers = level.layers;
                break;
            default:
                break;
        }
        texels += uint64_t(level.width) * rows * levelLayers;
        // Example: a mip-mapped 4x4 2D image counts 16, then 4 for 2x2, then 1 for 1x1, where no
        // dimension is 2 or more any more, giving 21 texels.
        if(!level.HasNextMipLevel(includeMipChain))
        {
            return texels;
        }
    }
}

uint64_t ImageFormat::GetBlockCount(uint32_t blockWidth, uint32_t blockHeight, bool includeMipChain) const
{
    // A zero block size would divide by zero in CeilDivide.
    Require(blockWidth != 0 && blockHeight != 0, "orle::ImageFormat::GetBlockCount: a block has texels");
    uint64_t blocks = 0;
    for(ImageFormat level = *this;; level = level.GetNextMipLevel())
    {
        // Here layers multiply for every kind, 2D included. Each factor is at least 1, so a zero
        // dimension still takes one block. Example: a mip-mapped 8x8 image with 4x4 blocks counts
        // 4, then 1 each for 4x4, 2x2 and 1x1, giving 7.
        blocks += std::max<uint64_t>(1, CeilDivide(level.width, blockWidth)) *
                  std::max<uint64_t>(1, CeilDivide(level.height, blockHeight)) * std::max<uint64_t>(1, level.layers);
        if(!level.HasNextMipLevel(includeMipChain))
        {
            return blocks;
        }
    }
}

ImageFormat ImageFormat::GetNextMipLevel() const
{
    const auto halve = [](uint32_t size)
    {
        // Sizes below 2 stay as they are, so a height or depth of 0 remains 0.
        return size < 2 ? std::min(size, 1u) : size / 2;
    };
    ImageFormat next = *this;
    // Width has its own rule: a width of 0 becomes 1, unlike height and depth.
    next.width = width < 2 ? 1 : width / 2;
    next.height = halve(height);
    next.depth = halve(depth);
    return next;
}

bool ImageFormat::HasNextMipLevel(bool includeMipChain) const
{
    // The chain ends once width, height and depth are all below 2. A depth of 2 or more therefore
    // keeps adding levels after width and height have reached 1.
    return includeMipChain && mipMapped && (width >= 2 || height >= 2 || depth >= 2);
}

bool IsDepthFormat(vk::Format format)
{
    // eX8D24UnormPack32 and eS8Uint are not listed here, although GetImageAspectMask gives them a
    // depth or a stencil aspect.
    switch(format)
    {
        case vk::Format::eD16Unorm:
        case vk::Format::eD32Sfloat:
        case vk::Format::eD16UnormS8Uint:
        case vk::Format::eD24UnormS8Uint:
        case vk::Format::eD32SfloatS8Uint:
            return true;
        default:
            return false;
    }
}

vk::ImageAspectFlags GetImageAspectMask(vk::Format format)
{
    switch(format)
    {
        case vk::Format::eD16Unorm:
        case vk::Format::eX8D24UnormPack32:
        case vk::Format::eD32Sfloat:
            return vk::ImageAspectFlagBits::eDepth;
        case vk::Format::eS8Uint:
            return vk::ImageAspectFlagBits::eStencil;
        case vk::Format::eD16UnormS8Uint:
        case vk::Format::eD24UnormS8Uint:
        case vk::Format::eD32SfloatS8Uint:
            return vk::ImageAspectFlagBits::eDepth | vk::ImageAspectFlagBits::eStencil;
        default:
            // Every format not listed above, including compressed and YCbCr formats, gets the
            // colour aspect.
            return vk::ImageAspectFlagBits::eColor;
    }
}

} // namespace orle
