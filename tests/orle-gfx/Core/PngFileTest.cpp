#include "Support/PngFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orle::image_test
{
namespace
{

TEST(PngFileTest, ATwoRowImageEncodesAsUncompressedRgbaRowsWithTheirChecksums)
{
    const std::vector<uint8_t> rgba = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

    // Made with Python's zlib (level 0) and its CRC-32, and read back by ImageMagick as a 1 x 2 RGBA image.
    const std::vector<uint8_t> expected = {
        // Signature.
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
        // IHDR: width 1, height 2, 8 bits, RGBA, deflate, adaptive filtering, no interlace; CRC.
        0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
        0x00, 0x00, 0x00, 0x99, 0x81, 0xB6, 0x27,
        // IDAT: zlib header, one final stored block of 10 bytes (each row behind filter type 0), Adler-32; CRC.
        0x00, 0x00, 0x00, 0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x0A, 0x00, 0xF5, 0xFF, 0x00, 0x11, 0x22,
        0x33, 0x44, 0x00, 0x55, 0x66, 0x77, 0x88, 0x08, 0xAC, 0x02, 0x65, 0xBE, 0xDC, 0x15, 0x02,
        // IEND; CRC.
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

    EXPECT_EQ(EncodePng(1, 2, rgba), expected);
}

TEST(PngFileTest, AnEmptyImageOrPixelsOfAnotherSizeEncodeToNothing)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        size_t bytes;
    };
    static constexpr Case kCases[] = {{0, 2, 0}, {2, 0, 0}, {2, 2, 15}, {2, 2, 17}};
    for(const Case& testCase : kCases)
    {
        const std::vector<uint8_t> rgba(testCase.bytes, 0xFF);

        EXPECT_TRUE(EncodePng(testCase.width, testCase.height, rgba).empty())
            << testCase.width << " x " << testCase.height << " with " << testCase.bytes << " bytes";
    }
}

} // namespace
} // namespace orle::image_test
