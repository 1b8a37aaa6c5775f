/*
 * Checks ImageFormat's size, mip-level, texel and block counts, compression test, text form,
 * equality and aspect mask against tables of expected results, and checks
 * VertexAttributeTypeToVkFormat. Each table row builds a description with MakeImageFormat, calls
 * one query and streams a label, so a failing row can be told apart. A LogRecorder made before the
 * calls captures warnings: most tests require it to stay empty, while undefined or unknown formats
 * must log exactly one WARN line and give 0 or false. A death test requires an out-of-range
 * attribute type to end the process with a matching message.
 */
#include "Vulkan/ImageFormat.h"
#include "ImageFormatTestSupport.h"

#include "Vulkan/VertexAttributeType.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// Builds a vk::Format from a bare integer, so the compression table can name enum values directly.
vk::Format Raw(uint32_t value)
{
    return vk::Format(value);
}

TEST(ImageFormatTest, MemorySizeCountsTexelsOrBlocksOfEachLevel)
{
    using enum ImageType;
    struct Case
    {
        const char* description;
        ImageFormat image;
        // When true, every level of the mip chain is summed; when false, only the base level is
        // counted.
        bool includeMipChain;
        // When true, 16-bit float channels are counted as 32-bit. Formats with 16-bit unorm
        // channels are left as they are, as the R16 row shows.
        bool widenHalfFloats;
        uint64_t bytes;
    };
    // Worked sizes: BC1 5x5 rounds up to 2x2 blocks, so 4 × 8 = 32 bytes. RGBA8 4x4 with its chain
    // has 16 + 4 + 1 = 21 texels, so 84 bytes. BC1 256x256 sums 4096 + 1024 + 256 + 64 + 16 + 4 +
    // 1 + 1 + 1 = 5463 blocks, so 43704 bytes. ASTC 12x12 on 13x1 uses 2x1 blocks in each of 2
    // layers: 4 × 16 = 64. Layers multiply only for cubes and for block formats. A 2D or 1D R8
    // image counts one layer.
    const Case cases[] = {
        {"BC1 4x4", MakeImageFormat(Type2D, 4, 4, vk::Format::eBc1RgbUnormBlock), true, false, 8},
        {"BC1 5x5 needs 2x2 blocks", MakeImageFormat(Type2D, 5, 5, vk::Format::eBc1RgbaSrgbBlock), true, false, 32},
        {"BC7 1x1 is one whole block", MakeImageFormat(Type2D, 1, 1, vk::Format::eBc7UnormBlock), true, false, 16},
        {"RGBA8 4x4 with its mip chain", MakeImageFormat(Type2D, 4, 4, vk::Format::eR8G8B8A8Unorm, 1, true), true,
         false, 84},
        {"RGBA8 4x4 without the chain", MakeImageFormat(Type2D, 4, 4, vk::Format::eR8G8B8A8Unorm, 1, true), false,
         false, 64},
        {"BC1 256x256 with its mip chain", MakeImageFormat(Type2D, 256, 256, vk::Format::eBc1RgbUnormBlock, 1, true),
         true, false, 43704},
        {"RGBA16F 100x100", MakeImageFormat(Type2D, 100, 100, vk::Format::eR16G16B16A16Sfloat), false, false, 80000},
        {"RGBA16F 100x100 widened", MakeImageFormat(Type2D, 100, 100, vk::Format::eR16G16B16A16Sfloat), false, true,
         160000},
        {"R16F widened", MakeImageFormat(Type2D, 2, 2, vk::Format::eR16Sfloat), false, true, 16},
        {"RGB16F widened", MakeImageFormat(Type2D, 2, 2, vk::Format::eR16G16B16Sfloat), false, true, 48},
        {"R16 unorm is never widened", MakeImageFormat(Type2D, 2, 2, vk::Format::eR16Unorm), false, true, 8},
        {"G8B8G8R8 4:2:2 3x1", MakeImageFormat(Type2D, 3, 1, vk::Format::eG8B8G8R8422Unorm), false, false, 4},
        {"B8G8R8G8 4:2:2 4x2", MakeImageFormat(Type2D, 4, 2, vk::Format::eB8G8R8G8422Unorm), false, false, 16},
        {"depth-stencil counted packed", MakeImageFormat(Type2D, 2, 2, vk::Format::eD32SfloatS8Uint), false, false, 20},
        {"D16S8 counted packed", MakeImageFormat(Type2D, 2, 2, vk::Format::eD16UnormS8Uint), false, false, 12},
        {"X8D24", MakeImageFormat(Type2D, 2, 2, vk::Format::eX8D24UnormPack32), false, false, 16},
        {"S8", MakeImageFormat(Type2D, 2, 2, vk::Format::eS8Uint), false, false, 4},
        {"R4G4 packed", MakeImageFormat(Type2D, 2, 2, vk::Format::eR4G4UnormPack8), false, false, 4},
        {"RGB8", MakeImageFormat(Type2D, 2, 2, vk::Format::eB8G8R8Srgb), false, false, 12},
        {"RGB32F", MakeImageFormat(Type2D, 2, 2, vk::Format::eR32G32B32Sfloat), false, false, 48},
        {"RGBA64F", MakeImageFormat(Type2D, 2, 2, vk::Format::eR64G64B64A64Sfloat), false, false, 128},
        {"R10X6 padded to 16 bits", MakeImageFormat(Type2D, 2, 2, vk::Format::eR10X6UnormPack16), false, false, 8},
        {"R12X4G12X4B12X4A12X4", MakeImageFormat(Type2D, 2, 2, vk::Format::eR12X4G12X4B12X4A12X4Unorm4Pack16), false,
         false, 32},
        {"a cube counts its layers", MakeImageFormat(Cubemap, 2, 2, vk::Format::eR8Unorm, 6), false, false, 24},
        {"a 2D image ignores its layer count", MakeImageFormat(Type2D, 2, 2, vk::Format::eR8Unorm, 6), false, false, 4},
        {"a 1D image has one row", MakeImageFormat(Type1D, 8, 8, vk::Format::eR8Unorm, 3), false, false, 8},
        {"blocks count the layers of every kind", MakeImageFormat(Type2D, 4, 4, vk::Format::eBc4UnormBlock, 3), false,
         false, 24},
        {"ASTC 10x8 on 20x20", MakeImageFormat(Type2D, 20, 20, vk::Format::eAstc10x8UnormBlock), false, false, 96},
        {"ASTC 12x12 on 13x1", MakeImageFormat(Type2DArray, 13, 1, vk::Format::eAstc12x12SrgbBlock, 2), false, false,
         64},
        {"ETC2 RGBA8 on 8x4", MakeImageFormat(Type2D, 8, 4, vk::Format::eEtc2R8G8B8A8UnormBlock), false, false, 32},
        {"PVRTC 2 bits per pixel on 16x16", MakeImageFormat(Type2D, 16, 16, vk::Format::ePvrtc12BppUnormBlockIMG),
         false, false, 64},
        {"PVRTC 4 bits per pixel on 16x16", MakeImageFormat(Type2D, 16, 16, vk::Format::ePvrtc24BppSrgbBlockIMG), false,
         false, 128},
        // Depth is halved along the chain but never multiplies: 1 + 1 + 1 texels.
        {"a tall-depth mip chain", MakeImageFormat(Type2D, 1, 1, vk::Format::eR8Unorm, 1, true, 4), true, false, 3},
        {"a cube mip chain", MakeImageFormat(Cubemap, 2, 2, vk::Format::eR8G8B8A8Unorm, 6, true), true, false,
         (24 + 6) * 4},
    };
    // Created before any query so that any warning logged by a known format fails the check at the
    // end.
    LogRecorder recorder;
    for(const Case& c : cases)
    {
        EXPECT_EQ(c.image.GetMemorySize(c.includeMipChain, c.widenHalfFloats), c.bytes) << c.description;
    }
    EXPECT_TRUE(recorder.GetLines().empty());
}

TEST(ImageFormatTest, MemorySizeWarnsAndIsZeroForFormatsWithoutAKnownSize)
{
    struct Case
    {
        vk::Format format;
        std::string warning;
    };
    // Common prefix of the warning for a defined format with no known size. The format's enum name
    // and ", returning 0." are appended to it.
    const std::string unknown = "orle::ImageFormat::GetMemorySize: No memory size is known for image format ";
    const Case cases[] = {
        {vk::Format::eUndefined, "Cannot calculate memory size for undefined image format"},
        {vk::Format::eAstc4x4SfloatBlock, unknown + "Astc4x4SfloatBlock, returning 0."},
        {vk::Format::eG8B8R83Plane420Unorm, unknown + "G8B8R83Plane420Unorm, returning 0."},
        {vk::Format::eA4R4G4B4UnormPack16, unknown + "A4R4G4B4UnormPack16, returning 0."},
    };
    for(const Case& c : cases)
    {
        // A new recorder for each row, so each row must log exactly its own single warning.
        LogRecorder recorder;
        EXPECT_EQ(MakeImageFormat(ImageType::Type2D, 16, 16, c.format).GetMemorySize(true, false), 0u);
        EXPECT_EQ(recorder.GetLines(), (std::vector<LoggedLine>{{"WARN", c.warning}}));
    }
}

TEST(ImageFormatTest, MipLevelsFollowTheLargestDimension)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        uint32_t depth;
        bool mipMapped;
        uint64_t levels;
    };
    // The level count is floor(log2(largest of width, height, depth)) + 1. For example, 1920 gives
    // 10 + 1 = 11, 255 gives 8, and a depth of 64 gives 7. Without mipMapped, or with all
    // dimensions 0, there is one level.
    const Case cases[] = {
        {1920, 1080, 1, true, 11}, {1920, 1080, 1, false, 1}, {256, 256, 1, true, 9}, {255, 1, 1, true, 8},
        {1, 1, 1, true, 1},        {1, 1, 64, true, 7},       {0, 0, 0, true, 1},     {1, 4096, 1, true, 13},
    };
    for(const Case& c : cases)
    {
        const ImageFormat image =
            MakeImageFormat(ImageType::Type2D, c.width, c.height, vk::Format::eR8Unorm, 1, c.mipMapped, c.depth);
        EXPECT_EQ(image.GetNumMipLevels(), c.levels) << c.width << "x" << c.height << "x" << c.depth;
    }
}

TEST(ImageFormatTest, TexelAndBlockCountsFollowTheHalvingOfEveryDimension)
{
    // 8x2: 16 + 4 (4x1) + 2 (2x1) + 1 (1x1) texels; the height stops at 1 while the width goes on halving.
    const ImageFormat wide = MakeImageFormat(ImageType::Type2D, 8, 2, vk::Format::eR8Unorm, 1, true);
    EXPECT_EQ(wide.GetTexelCount(true), 23u);
    EXPECT_EQ(wide.GetTexelCount(false), 16u);
    // The 4x4 blocks per level are 8x2 → 2, 4x1 → 1, 2x1 → 1, 1x1 → 1. A partial block rounds up
    // to a whole one.
    EXPECT_EQ(wide.GetBlockCount(4, 4, true), 2u + 1 + 1 + 1);
    // A height of 0 stays 0, so the level has no texels but still one block.
    const ImageFormat flat = MakeImageFormat(ImageType::Type2D, 4, 0, vk::Format::eR8Unorm, 1, true);
    EXPECT_EQ(flat.GetTexelCount(true), 0u);
    // The levels are 4x0, 2x0 and 1x0. Each has zero texels but is counted as one block, giving 3.
    EXPECT_EQ(flat.GetBlockCount(4, 4, true), 3u);
    // A 1D image ignores its height in texels, but the chain still walks down it.
    const ImageFormat line = MakeImageFormat(ImageType::Type1D, 1, 8, vk::Format::eR8Unorm, 1, true);
    EXPECT_EQ(line.GetTexelCount(false), 1u);
    // The height 8 → 4 → 2 → 1 sets four levels, and each level is one texel wide.
    EXPECT_EQ(line.GetTexelCount(true), 4u);
}

TEST(ImageFormatTest, CompressionIsToldByTheFormatAlone)
{
    // Pairs of a raw enum value and its expected result. Neighbouring values such as 130 and 131,
    // or 184 and 185, pin where the answer changes. No row here may log anything.
    const std::pair<uint32_t, bool> cases[] = {
        {1, false},          {130, false},        {131, true},         {184, true},         {185, false},
        {1000054000, true},  {1000054007, true},  {1000066000, true},  {1000066013, true},  {1000156000, true},
        {1000156006, true},  {1000156007, false}, {1000156009, false}, {1000156010, true},  {1000156016, true},
        {1000156017, false}, {1000156019, false}, {1000156020, true},  {1000156033, true},  {1000330000, true},
        {1000330003, true},  {1000340000, false}, {1000340001, false}, {1000460000, false}, {1000464000, false},
        {1000470000, false}, {1000470001, false}, {1000609000, false}, {1000609013, false},
    };
    LogRecorder recorder;
    for(const auto& [format, compressed] : cases)
    {
        EXPECT_EQ(MakeImageFormat(ImageType::Type2D, 4, 4, Raw(format)).UsesTextureCompression(), compressed) << format;
    }
    EXPECT_TRUE(recorder.GetLines().empty());

    // eUndefined is the only case that warns. It is still reported as uncompressed.
    EXPECT_FALSE(MakeImageFormat(ImageType::Type2D, 4, 4, vk::Format::eUndefined).UsesTextureCompression());
    EXPECT_EQ(recorder.GetLines(),
              (std::vector<LoggedLine>{{"WARN", "orle::ImageFormat::UsesTextureCompression: Undefined image format "
                                                "used, returning asif uncompressed."}}));
}

TEST(ImageFormatTest, TextFormsNameTheKindExtentLayersAndFormat)
{
    // The text form is "<type>:<width>x<height>x<depth> [ <layers> ] @ <format name>". The format
    // name is the vk enum name without its leading "e".
    EXPECT_EQ(MakeImageFormat(ImageType::Type2D, 1920, 1080, vk::Format::eB8G8R8A8Unorm).ToString(),
              "2D:1920x1080x1 [ 1 ] @ B8G8R8A8Unorm");
    EXPECT_EQ(MakeImageFormat(ImageType::CubemapArray, 64, 64, vk::Format::eBc7SrgbBlock, 12, true, 1).ToString(),
              "CubemapArray:64x64x1 [ 12 ] @ Bc7SrgbBlock");

    // Values outside the named enumerators, whether next to them or far off, all give "Unknown".
    const std::pair<ImageType, const char*> types[] = {
        {ImageType::Type1D, "1D"},
        {ImageType::Type2D, "2D"},
        {ImageType::Type2DArray, "2DArray"},
        {ImageType::Cubemap, "Cubemap"},
        {ImageType::CubemapArray, "CubemapArray"},
        {ImageType(5), "Unknown"},
        {ImageType(255), "Unknown"},
    };
    for(const auto& [type, text] : types)
    {
        EXPECT_EQ(ImageTypeToString(type), text);
    }
}

TEST(ImageFormatTest, DescriptionsCompareByEveryField)
{
    const ImageFormat base = MakeImageFormat(ImageType::Type2D, 4, 4, vk::Format::eR8Unorm);
    EXPECT_EQ(base, MakeImageFormat(ImageType::Type2D, 4, 4, vk::Format::eR8Unorm));
    // Changing a single field (mipMapped, then depth) on a copy of base must each be enough to
    // make it unequal.
    ImageFormat other = base;
    other.mipMapped = true;
    EXPECT_NE(base, other);
    other = base;
    other.depth = 2;
    EXPECT_NE(base, other);
}

TEST(ImageFormatTest, AspectMaskIsDepthStencilOrColourByFormat)
{
    using Aspect = vk::ImageAspectFlagBits;
    // Depth-only formats, including X8D24, give eDepth. S8 gives eStencil, and the combined
    // formats give both bits. Every other format listed here, compressed or not, gives eColor.
    const std::pair<vk::Format, vk::ImageAspectFlags> cases[] = {
        {vk::Format::eD16Unorm, Aspect::eDepth},
        {vk::Format::eD32Sfloat, Aspect::eDepth},
        {vk::Format::eX8D24UnormPack32, Aspect::eDepth},
        {vk::Format::eS8Uint, Aspect::eStencil},
        {vk::Format::eD16UnormS8Uint, Aspect::eDepth | Aspect::eStencil},
        {vk::Format::eD24UnormS8Uint, Aspect::eDepth | Aspect::eStencil},
        {vk::Format::eD32SfloatS8Uint, Aspect::eDepth | Aspect::eStencil},
        {vk::Format::eB8G8R8A8Unorm, Aspect::eColor},
        {vk::Format::eBc1RgbUnormBlock, Aspect::eColor},
        {vk::Format::eR32Sfloat, Aspect::eColor},
    };
    for(const auto& [format, aspect] : cases)
    {
        EXPECT_EQ(GetImageAspectMask(format), aspect) << vk::to_string(format);
    }
}

// Every attribute type has its own format, whose channel count and width match the type's name.
TEST(VertexAttributeTypeTest, EachTypeMapsToAFormatOfItsComponentCountAndSize)
{
    struct Case
    {
        VertexAttributeType type;
        uint64_t bytes; // one texel of the format, i.e. one attribute
    };
    // Each size is one texel of the mapped format. For example, SINT3 is three 4-byte channels, or
    // 12 bytes, and USHORT2_NORM is two 2-byte channels, or 4 bytes.
    const Case cases[] = {
        {VertexAttributeType::SBYTE1, 1},       {VertexAttributeType::UBYTE2_NORM, 2},
        {VertexAttributeType::SBYTE4_NORM, 4},  {VertexAttributeType::SSHORT1, 2},
        {VertexAttributeType::USHORT2_NORM, 4}, {VertexAttributeType::SSHORT4, 8},
        {VertexAttributeType::SINT3, 12},       {VertexAttributeType::UINT1, 4},
        {VertexAttributeType::FLOAT2, 8},       {VertexAttributeType::FLOAT4, 16},
    };
    for(const Case& c : cases)
    {
        // A 1x1 1D image without a chain holds exactly one texel, so its memory size is the size
        // of one attribute.
        const ImageFormat attribute = MakeImageFormat(ImageType::Type1D, 1, 1, VertexAttributeTypeToVkFormat(c.type));
        EXPECT_EQ(attribute.GetMemorySize(false, false), c.bytes) << int(c.type);
    }
    EXPECT_EQ(VertexAttributeTypeToVkFormat(VertexAttributeType::SBYTE1), vk::Format::eR8Sint);
    EXPECT_EQ(VertexAttributeTypeToVkFormat(VertexAttributeType::USHORT4_NORM), vk::Format::eR16G16B16A16Unorm);
    EXPECT_EQ(VertexAttributeTypeToVkFormat(VertexAttributeType::FLOAT4), vk::Format::eR32G32B32A32Sfloat);

    // Collects the formats for every enumerator from 0 to kVertexAttributeTypeCount - 1. This
    // relies on the enumerators being contiguous from 0.
    std::set<vk::Format> formats;
    for(uint32_t value = 0; value < kVertexAttributeTypeCount; ++value)
    {
        formats.insert(VertexAttributeTypeToVkFormat(VertexAttributeType(value)));
    }
    // There are as many distinct formats as there are types, so no two types share a format.
    EXPECT_EQ(formats.size(), kVertexAttributeTypeCount);
    EXPECT_EQ(formats.count(vk::Format::eUndefined), 0u);
}

TEST(VertexAttributeTypeDeathTest, AValueOutsideTheEnumerationIsAProgrammingError)
{
    // kVertexAttributeTypeCount is the first value past the last type. The process must die with
    // output that contains this text.
    EXPECT_DEATH((void)VertexAttributeTypeToVkFormat(VertexAttributeType(kVertexAttributeTypeCount)),
                 "not a vertex attribute type");
}

} // namespace
} // namespace orle
