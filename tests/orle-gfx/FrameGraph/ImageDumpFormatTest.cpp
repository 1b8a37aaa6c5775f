/*
 * Checks which Vulkan formats an image dump can write, and how it writes them. Find returns a
 * description for supported formats: the file kind (TIFF or DDS), the extension, the size of a
 * copied texel, the TIFF bits per sample and the DDS format code. For any other format it returns
 * nothing. ConvertTexels reorders and widens the copied texels into the file's pixels. HalfToFloat
 * is checked over normals, subnormals, infinities, signed zero and NaN. WriteLayer writes a whole
 * DDS file, whose header field and pixel data are read back.
 */
#include "FrameGraph/ImageDumpFormat.h"

#include "Core/File.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using files_test::TemporaryFolder;

// Turns a table of ints into bytes; each value is narrowed to uint8_t, so anything above 255 wraps
// modulo 256.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for(int value : values)
    {
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

// The in-memory bytes of typed values, in host byte order, which is the order the copied texels
// arrive in.
template <typename T>
std::vector<uint8_t> BytesOf(std::initializer_list<T> values)
{
    // One element of T takes sizeof(T) bytes, so three uint16_t values become 6 bytes.
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST(ImageDumpFormatTest, EachWrittenFormatChoosesItsFileAndTexelSize)
{
    struct Case
    {
        vk::Format format;
        ImageDumpFormat::FileKind kind;
        const char* extension;
        uint32_t texelSize;
        uint16_t bitsPerSample;
        uint32_t dxgiFormat;
    };
    using Kind = ImageDumpFormat::FileKind;
    // TIFF rows carry a DXGI code of 0 and DDS rows 0 bits per sample, so each file kind leaves
    // the other kind's field at zero. The packed 10-bit format is 4 bytes a texel but is written
    // at 16 bits per sample.
    const std::vector<Case> cases = {
        {vk::Format::eR8Unorm, Kind::TIFF, "tiff", 1, 8, 0},
        {vk::Format::eR8Srgb, Kind::TIFF, "tiff", 1, 8, 0},
        {vk::Format::eR8G8Unorm, Kind::TIFF, "tiff", 2, 8, 0},
        {vk::Format::eR8G8Srgb, Kind::TIFF, "tiff", 2, 8, 0},
        {vk::Format::eR8G8B8A8Unorm, Kind::TIFF, "tiff", 4, 8, 0},
        {vk::Format::eR8G8B8A8Srgb, Kind::TIFF, "tiff", 4, 8, 0},
        {vk::Format::eB8G8R8A8Unorm, Kind::TIFF, "tiff", 4, 8, 0},
        {vk::Format::eB8G8R8A8Srgb, Kind::TIFF, "tiff", 4, 8, 0},
        {vk::Format::eA2B10G10R10UnormPack32, Kind::TIFF, "tiff", 4, 16, 0},
        {vk::Format::eR16G16B16A16Unorm, Kind::TIFF, "tiff", 8, 16, 0},
        {vk::Format::eR32G32B32A32Sfloat, Kind::DDS, "dds", 16, 0, 2},
        // The copy delivers half floats, eight bytes a texel, which the file widens to 32-bit floats.
        {vk::Format::eR16G16B16A16Sfloat, Kind::DDS, "dds", 8, 0, 2},
        {vk::Format::eR32Sfloat, Kind::DDS, "dds", 4, 0, 41},
        {vk::Format::eR32G32Sfloat, Kind::DDS, "dds", 8, 0, 16},
        {vk::Format::eD32Sfloat, Kind::DDS, "dds", 4, 0, 40},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(vk::to_string(test.format));
        const std::optional<ImageDumpFormat> format = ImageDumpFormat::Find(test.format);
        // ASSERT rather than EXPECT ends the test before an empty optional could be dereferenced
        // below.
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(format->GetFileKind(), test.kind);
        EXPECT_STREQ(format->GetExtension(), test.extension);
        EXPECT_EQ(format->GetTexelSize(), test.texelSize);
        EXPECT_EQ(format->GetBitsPerSample(), test.bitsPerSample);
        EXPECT_EQ(format->GetDXGIFormat(), test.dxgiFormat);
    }
}

TEST(ImageDumpFormatTest, OtherFormatsAreNotWritten)
{
    // Unsupported formats: a single half channel, signed normalized, packed depth-stencil, block
    // compressed, and undefined.
    for(const vk::Format format : {vk::Format::eR16Sfloat, vk::Format::eR16G16B16A16Snorm, vk::Format::eD24UnormS8Uint,
                                   vk::Format::eBc1RgbaUnormBlock, vk::Format::eUndefined})
    {
        SCOPED_TRACE(vk::to_string(format));
        EXPECT_FALSE(ImageDumpFormat::Find(format).has_value());
    }
}

TEST(ImageDumpFormatTest, TexelsBecomeTheFilesPixels)
{
    struct Case
    {
        vk::Format format;
        std::vector<uint8_t> texels;
        std::vector<uint8_t> pixels;
    };
    // One- and two-channel texels become four-channel pixels, with the missing channels set to
    // zero and alpha set to 255. For example, R8 0x10 becomes 10 00 00 FF. In the packed case, red
    // sits in bits 0 to 9, green in 10 to 19, blue in 20 to 29 and alpha in 30 to 31. Each channel
    // is scaled up to 16 bits.
    const std::vector<Case> cases = {
        // One channel: opaque red shades.
        {vk::Format::eR8Unorm, Bytes({0x10, 0xFF}), Bytes({0x10, 0, 0, 255, 0xFF, 0, 0, 255})},
        {vk::Format::eR8G8Srgb, Bytes({0x10, 0x20, 0x30, 0x40}), Bytes({0x10, 0x20, 0, 255, 0x30, 0x40, 0, 255})},
        {vk::Format::eR8G8B8A8Unorm, Bytes({1, 2, 3, 4}), Bytes({1, 2, 3, 4})},
        // A swapchain's order shows its true colours: blue and red trade places.
        {vk::Format::eB8G8R8A8Unorm, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), Bytes({3, 2, 1, 4, 7, 6, 5, 8})},
        // Red 1023, green 0, blue 512 (512 / 1023 * 65535 = 32799.53, truncated), alpha 1 (21845).
        {vk::Format::eA2B10G10R10UnormPack32, BytesOf<uint32_t>({1023u | (512u << 20) | (1u << 30)}),
         BytesOf<uint16_t>({65535, 0, 32799, 21845})},
        {vk::Format::eR16G16B16A16Unorm, BytesOf<uint16_t>({1, 2, 3, 65535}), BytesOf<uint16_t>({1, 2, 3, 65535})},
        // Half floats 1.0, -2.0, 0.5 and 65504 (the largest half) widened to 32-bit floats.
        {vk::Format::eR16G16B16A16Sfloat, BytesOf<uint16_t>({0x3C00, 0xC000, 0x3800, 0x7BFF}),
         BytesOf<float>({1.0f, -2.0f, 0.5f, 65504.0f})},
        {vk::Format::eR32G32Sfloat, BytesOf<float>({1.5f, -3.25f}), BytesOf<float>({1.5f, -3.25f})},
        {vk::Format::eD32Sfloat, BytesOf<float>({0.75f}), BytesOf<float>({0.75f})},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(vk::to_string(test.format));
        // Dereferences without a check, relying on the first test having shown that every one of
        // these formats is found.
        EXPECT_EQ(ImageDumpFormat::Find(test.format)->ConvertTexels(test.texels), test.pixels);
    }
}

TEST(ImageDumpFormatTest, HalfFloatsKeepTheirValueAcrossTheWholeRange)
{
    struct Case
    {
        uint16_t half;
        float value;
    };
    // Expected values are exact float literals, so EXPECT_EQ demands exact results, including on
    // subnormal inputs.
    const std::vector<Case> cases = {
        {0x0000, 0.0f},
        {0x3C00, 1.0f},
        {0x3555, 0.333251953125f},
        {0xC400, -4.0f},
        {0x7BFF, 65504.0f},
        {0x0400, 6.103515625e-05f},  // the smallest normal half
        {0x0001, 5.9604644775e-08f}, // the smallest subnormal half
        {0x03FF, 6.0975551605e-05f}, // the largest subnormal half
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.half);
        EXPECT_EQ(HalfToFloat(test.half), test.value);
    }
    // Negative zero compares equal to 0.0, so only signbit can show that the sign survived.
    EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
    EXPECT_EQ(HalfToFloat(0x8000), 0.0f);
    // NaN never compares equal, so isnan checks the quiet-NaN pattern instead.
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
}

// Writes a 2 x 1 half-float layer through the real file path and inspects the bytes that land on
// disk.
TEST(ImageDumpFormatTest, AHalfFloatLayerIsWrittenAsA32BitFloatDDSFile)
{
    TemporaryFolder folder;
    const File file(folder / "0_1[0].dds");
    // Two by one texels.
    const std::vector<uint8_t> texels =
        BytesOf<uint16_t>({0x3C00, 0x0000, 0xBC00, 0x3800, 0x4000, 0x4200, 0x4400, 0x3C00});

    // Width 2 and height 1, so the eight halves are two texels of four channels each.
    ASSERT_TRUE(ImageDumpFormat::Find(vk::Format::eR16G16B16A16Sfloat)->WriteLayer(file, 2, 1, texels));

    const std::string bytes = TemporaryFolder::ReadFile(file.GetPath());
    // "DDS ", the 124-byte header and the 20-byte extended header, then the pixels.
    ASSERT_EQ(bytes.size(), 148u + 2 * 16);
    uint32_t dxgiFormat = 0;
    // The extended header starts at 4 + 124 = 128, and its first field is the DXGI format.
    std::memcpy(&dxgiFormat, bytes.data() + 128, sizeof(dxgiFormat));
    EXPECT_EQ(dxgiFormat, 2u);
    std::vector<float> pixels(8);
    std::memcpy(pixels.data(), bytes.data() + 148, pixels.size() * sizeof(float));
    // Each half is widened in order; for example, 0xBC00 becomes -1.0 and 0x4400 becomes 4.0.
    EXPECT_EQ(pixels, (std::vector<float>{1.0f, 0.0f, -1.0f, 0.5f, 2.0f, 3.0f, 4.0f, 1.0f}));
}

} // namespace
} // namespace orle::framegraph_test
