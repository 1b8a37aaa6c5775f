/*
 * Decodes xwd screen dumps into 0xRRGGBB pixels and crops them back out as RGBA bytes. Parse reads
 * the 25 big-endian header words and refuses layouts it does not handle. It then walks each row at
 * bytes_per_line steps, assembles every pixel in the file's byte order and moves its red, green
 * and blue mask bits into place. CaptureRoot runs xwd on a display and hands its whole output to
 * Parse, and CropRGBA reads the stored pixels through PixelAt.
 */
#include "XwdImage.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>

namespace orle::vulkan_view_demo_test
{

namespace
{

// 25 header words of 4 bytes each: any input under 100 bytes is refused before a field is read.
constexpr size_t kHeaderFields = 25;
constexpr uint32_t kFileVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kLeastSignificantByteFirst = 0;
// Each colour map entry takes 12 bytes; they are skipped to reach the pixels.
constexpr size_t kColourEntrySize = 12;

// Word indexes into the header, not byte offsets; the byte offset is 4 times the index.
enum HeaderField : size_t
{
    kHeaderSize = 0,
    kVersion = 1,
    kPixmapFormat = 2,
    kWidth = 4,
    kHeight = 5,
    kByteOrder = 7,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kColourCount = 19,
};

uint32_t ReadBigEndian(const uint8_t* bytes)
{
    // Header words are always big-endian, whatever byte_order says about the pixels.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The mask's bits moved down to the lowest byte (masks of 8 bits, as a 24-bit TrueColor screen has).
uint32_t Channel(uint32_t value, uint32_t mask)
{
    // countr_zero finds the mask's lowest set bit: value 0x0020A040 with mask 0xFF0000 shifts by
    // 16 and gives 0x20. A zero mask gives 0 instead of shifting by 32.
    return mask == 0 ? 0 : (value & mask) >> std::countr_zero(mask);
}

} // namespace

std::optional<XwdImage> XwdImage::Parse(std::span<const uint8_t> bytes)
{
    if(bytes.size() < kHeaderFields * 4)
    {
        return std::nullopt;
    }
    uint32_t header[kHeaderFields];
    for(size_t field = 0; field < kHeaderFields; ++field)
    {
        header[field] = ReadBigEndian(bytes.data() + field * 4);
    }
    const uint32_t bitsPerPixel = header[kBitsPerPixel];
    if(header[kVersion] != kFileVersion || header[kPixmapFormat] != kZPixmap ||
       (bitsPerPixel != 32 && bitsPerPixel != 24))
    {
        return std::nullopt;
    }
    const size_t bytesPerPixel = bitsPerPixel / 8;
    const size_t width = header[kWidth];
    const size_t height = header[kHeight];
    const size_t bytesPerLine = header[kBytesPerLine];
    // header_size already covers the header and the window name, so the pixels start after it and
    // the colour entries; the test's dump has header_size 102 and no entries, so its row starts at
    // byte 102.
    const size_t pixelStart = size_t(header[kHeaderSize]) + size_t(header[kColourCount]) * kColourEntrySize;
    // Rows may be padded but never shorter than their pixels, and every row must fit in the input:
    // for the test's 24-bit dump 2 × 3 = 6 ≤ 8, and 102 + 8 = 110 bytes are needed.
    if(bytesPerLine < width * bytesPerPixel || pixelStart + bytesPerLine * height > bytes.size())
    {
        return std::nullopt;
    }

    XwdImage image;
    image.m_width = uint32_t(width);
    image.m_height = uint32_t(height);
    image.m_pixels.resize(width * height);
    const bool leastFirst = header[kByteOrder] == kLeastSignificantByteFirst;
    for(size_t y = 0; y < height; ++y)
    {
        const uint8_t* row = bytes.data() + pixelStart + y * bytesPerLine;
        for(size_t x = 0; x < width; ++x)
        {
            const uint8_t* source = row + x * bytesPerPixel;
            uint32_t value = 0;
            for(size_t byte = 0; byte < bytesPerPixel; ++byte)
            {
                // Least significant first puts byte 0 lowest, so bytes 40 A0 20 00 give
                // 0x0020A040; the other order reverses the shifts.
                const size_t shift = leastFirst ? byte * 8 : (bytesPerPixel - 1 - byte) * 8;
                value |= uint32_t(source[byte]) << shift;
            }
            image.m_pixels[y * width + x] = Channel(value, header[kRedMask]) << 16 |
                                            Channel(value, header[kGreenMask]) << 8 | Channel(value, header[kBlueMask]);
        }
    }
    return image;
}

std::optional<XwdImage> XwdImage::CaptureRoot(const std::string& displayName)
{
    const std::string command = "xwd -root -silent -display " + displayName;
    // Same pipe handling as for xwininfo: pclose runs on an early return, and the pointer is
    // released below to read the exit status.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if(pipe == nullptr)
    {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for(size_t count = 0; (count = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0;)
    {
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    // A failed xwd gives nothing, even if it wrote part of a dump.
    if(pclose(pipe.release()) != 0)
    {
        return std::nullopt;
    }
    return Parse(bytes);
}

std::vector<uint8_t> XwdImage::CropRGBA(uint32_t left, uint32_t top, uint32_t width, uint32_t height) const
{
    // The area is clipped at the right and bottom edges: cropping 1, 0, 1, 1 from a 2×1 image
    // gives right 2 and bottom 1, so one pixel and four bytes.
    const uint32_t right = std::min(m_width, left + width);
    const uint32_t bottom = std::min(m_height, top + height);
    // An area that starts at or past the edge, or has zero width or height, gives an empty vector.
    if(left >= right || top >= bottom)
    {
        return {};
    }
    std::vector<uint8_t> rgba;
    for(uint32_t y = top; y < bottom; ++y)
    {
        for(uint32_t x = left; x < right; ++x)
        {
            const uint32_t pixel = PixelAt(x, y);
            rgba.insert(rgba.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel), uint8_t(0xFF)});
        }
    }
    return rgba;
}

} // namespace orle::vulkan_view_demo_test
