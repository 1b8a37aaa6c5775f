/*
 * Checks XwdImage::Parse against dumps built in memory. MakeDump writes a header, the name and one
 * two-pixel row in the byte order, pixel size and row length that a DumpLayout asks for. Each
 * layout must read back as the same two colours and crop to the same RGBA bytes. A second test
 * changes the version or cuts the length and expects the dump to be refused.
 */
#include "XwdImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orle::vulkan_view_demo_test
{
namespace
{

// A dump of one row of two pixels, 0x20A040 and 0xFF0102, as xwd writes it for a 24-bit TrueColor screen: the
// big-endian header with the window name "w" and no colour map entries, then the row, padded to bytesPerLine.
struct DumpLayout
{
    // Becomes the suffix of the parameterised test's name, so it must be a valid test name.
    const char* name;
    uint32_t byteOrder; // 0: least significant byte first
    uint32_t bitsPerPixel;
    uint32_t bytesPerLine;
};

std::vector<uint8_t> MakeDump(const DumpLayout& layout, uint32_t version = 7)
{
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](uint32_t value)
    {
        for(int shift = 24; shift >= 0; shift -= 8)
        {
            bytes.push_back(uint8_t(value >> shift));
        }
    };
    // 100 bytes of header words, plus the window name "w" and its terminating zero byte.
    const uint32_t headerSize = 25 * 4 + 2;
    // Header words in xwd order: size, version, ZPixmap, depth 24, width 2, height 1, x offset,
    // byte order, bitmap unit, bitmap bit order, bitmap pad, bits per pixel, bytes per line,
    // visual class 4 (TrueColor), the three masks, bits per RGB, colour map entries, ncolors 0,
    // window width and height, window x and y, and border width.
    for(uint32_t value : {headerSize,
                          version,
                          2u,
                          24u,
                          2u,
                          1u,
                          0u,
                          layout.byteOrder,
                          32u,
                          layout.byteOrder,
                          32u,
                          layout.bitsPerPixel,
                          layout.bytesPerLine,
                          4u,
                          0xFF0000u,
                          0xFF00u,
                          0xFFu,
                          8u,
                          256u,
                          0u,
                          2u,
                          1u,
                          0u,
                          0u,
                          0u})
    {
        put(value);
    }
    bytes.push_back('w');
    bytes.push_back(0);
    const size_t rowStart = bytes.size();
    for(uint32_t pixel : {0x20A040u, 0xFF0102u})
    {
        const uint32_t bytesPerPixel = layout.bitsPerPixel / 8;
        for(uint32_t byte = 0; byte < bytesPerPixel; ++byte)
        {
            // Mirrors Parse's shifts: with byte order 0 the lowest byte is written first.
            const uint32_t shift = layout.byteOrder == 0 ? byte * 8 : (bytesPerPixel - 1 - byte) * 8;
            bytes.push_back(uint8_t(pixel >> shift));
        }
    }
    // Pads the row out to bytesPerLine with 0xEE, so the 24-bit layout (6 bytes of pixels in 8 per
    // line) has padding that must not leak into the pixels.
    bytes.resize(rowStart + layout.bytesPerLine, 0xEE);
    return bytes;
}

class XwdImageLayoutTest : public ::testing::TestWithParam<DumpLayout>
{
};

TEST_P(XwdImageLayoutTest, PixelsReadAsRedGreenBlue)
{
    const std::optional<XwdImage> image = XwdImage::Parse(MakeDump(GetParam()));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->GetWidth(), 2u);
    ASSERT_EQ(image->GetHeight(), 1u);
    EXPECT_EQ(image->PixelAt(0, 0), 0x20A040u);
    EXPECT_EQ(image->PixelAt(1, 0), 0xFF0102u);
    // The second pixel cropped on its own, with opaque alpha.
    EXPECT_EQ(image->CropRGBA(1, 0, 1, 1), (std::vector<uint8_t>{0xFF, 0x01, 0x02, 0xFF}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, XwdImageLayoutTest,
                         ::testing::Values(DumpLayout{"ThirtyTwoBitsLeastSignificantFirst", 0, 32, 8},
                                           DumpLayout{"ThirtyTwoBitsMostSignificantFirst", 1, 32, 8},
                                           DumpLayout{"TwentyFourBitsPaddedRow", 0, 24, 8}),
                         [](const ::testing::TestParamInfo<DumpLayout>& testCase)
                         { return std::string(testCase.param.name); });

TEST(XwdImageTest, DumpsOfAnotherVersionOrCutShortAreRefused)
{
    const DumpLayout layout{"", 0, 32, 8};
    // Version 6 is refused even though the rest of the dump is sound.
    EXPECT_FALSE(XwdImage::Parse(MakeDump(layout, 6)).has_value());
    std::vector<uint8_t> cut = MakeDump(layout);
    // One byte short of the 110 that the row needs.
    cut.pop_back();
    EXPECT_FALSE(XwdImage::Parse(cut).has_value());
    // Too short even for the header.
    EXPECT_FALSE(XwdImage::Parse({}).has_value());
}

} // namespace
} // namespace orle::vulkan_view_demo_test
