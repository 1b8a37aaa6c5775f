#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orle::vulkan_view_demo_test
{

// A screenshot as xwd writes it (X Window Dump, version 7), read into 0xRRGGBB pixels. Only the TrueColor dumps of
// 24-bit screens are read, with 32 or 24 bits per pixel in either byte order: what xwd gives for Xvfb's
// 1920x1080x24 screen. The file is a big-endian header followed by the window name, the colour map entries and the
// pixel rows:
//
//   | header: 25 x u32 big-endian | window name | ncolors x 12-byte colour | height x bytes_per_line pixels |
//   header fields used: 0 header_size, 1 file_version (7), 2 pixmap_format (2 = ZPixmap), 4 width, 5 height,
//   7 byte_order (0 = least significant byte first), 11 bits_per_pixel, 12 bytes_per_line, 14-16 red, green and
//   blue masks, 19 ncolors
//
// A plain value.
class XwdImage
{
public:
    // Empty for a file of another version or pixel layout, or one cut short.
    [[nodiscard]] static std::optional<XwdImage> Parse(std::span<const uint8_t> bytes);
    // Runs `xwd -root -silent` on the display and parses its output; empty when that failed.
    [[nodiscard]] static std::optional<XwdImage> CaptureRoot(const std::string& displayName);

    [[nodiscard]] uint32_t GetWidth() const { return m_width; }
    [[nodiscard]] uint32_t GetHeight() const { return m_height; }
    // 0xRRGGBB; the caller keeps x and y inside the image.
    [[nodiscard]] uint32_t PixelAt(uint32_t x, uint32_t y) const { return m_pixels[size_t(y) * m_width + x]; }
    // True inside the image.
    [[nodiscard]] bool Contains(int64_t x, int64_t y) const
    {
        return x >= 0 && y >= 0 && x < int64_t(m_width) && y < int64_t(m_height);
    }

    // The pixels of the area as opaque RGBA bytes, rows from the top, for a PNG file; the area lies inside the image
    // (the part outside it is left out).
    [[nodiscard]] std::vector<uint8_t> CropRGBA(uint32_t left, uint32_t top, uint32_t width, uint32_t height) const;

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};

} // namespace orle::vulkan_view_demo_test
