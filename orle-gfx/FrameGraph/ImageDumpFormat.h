#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orle
{

class File;

// How the frame graph's image dump writes one image format: which file a layer becomes (an RGBA TIFF of 8 or 16
// bits per channel for the 8- and 16-bit colour formats, a DDS file of 32-bit floats for the float and depth
// formats), how many bytes a texel takes in the tightly packed copy the GPU delivers, and how those texels turn into
// the file's pixels:
//
//   R8 (UNORM, SRGB)           TIFF 8    red = the texel, green = blue = 0, alpha = 255
//   R8G8 (UNORM, SRGB)         TIFF 8    red and green from the texel, blue = 0, alpha = 255
//   R8G8B8A8 (UNORM, SRGB)     TIFF 8    unchanged
//   B8G8R8A8 (UNORM, SRGB)     TIFF 8    first and third byte of each texel swapped
//   A2B10G10R10_UNORM_PACK32   TIFF 16   red bits 0-9, green 10-19, blue 20-29 as v / 1023 * 65535, alpha bits 30-31
//                                        as v / 3 * 65535, in 32-bit float and truncated
//   R16G16B16A16_UNORM         TIFF 16   unchanged
//   R32G32B32A32_SFLOAT        DDS 2     unchanged
//   R16G16B16A16_SFLOAT        DDS 2     every half-float channel widened to a 32-bit float
//   R32_SFLOAT                 DDS 41    unchanged
//   R32G32_SFLOAT              DDS 16    unchanged
//   D32_SFLOAT                 DDS 40    unchanged
//
// A plain value; pure functions of the format and the texels (apart from the file write), any thread.
class ImageDumpFormat
{
public:
    enum class FileKind : uint8_t
    {
        TIFF,
        DDS,
    };

    // None for a format the dump does not write.
    [[nodiscard]] static std::optional<ImageDumpFormat> Find(vk::Format format);

    [[nodiscard]] vk::Format GetFormat() const { return m_format; }
    [[nodiscard]] FileKind GetFileKind() const { return m_fileKind; }
    // "tiff" or "dds".
    [[nodiscard]] const char* GetExtension() const;
    // Bytes of one texel as the copy into a buffer packs it.
    [[nodiscard]] uint32_t GetTexelSize() const { return m_texelSize; }
    // Bits per channel of a TIFF file (8 or 16); 0 for DDS.
    [[nodiscard]] uint16_t GetBitsPerSample() const { return m_bitsPerSample; }
    // The DXGI format code of a DDS file; 0 for TIFF.
    [[nodiscard]] uint32_t GetDXGIFormat() const { return m_dxgiFormat; }

    // The file's pixels for tightly packed texels of this format (a whole number of texels).
    [[nodiscard]] std::vector<uint8_t> ConvertTexels(std::span<const uint8_t> texels) const;

    // Converts one layer of width x height texels and writes it as this format's file. False when the file cannot be
    // written (nothing is logged: the caller knows which image it was dumping).
    [[nodiscard]] bool WriteLayer(const File& file, uint32_t width, uint32_t height,
                                  std::span<const uint8_t> texels) const;

private:
    ImageDumpFormat(vk::Format format, FileKind fileKind, uint32_t texelSize, uint16_t bitsPerSample,
                    uint32_t dxgiFormat);

    vk::Format m_format;
    FileKind m_fileKind;
    uint32_t m_texelSize;
    uint16_t m_bitsPerSample;
    uint32_t m_dxgiFormat;
};

// The 32-bit float value of an IEEE 754 half-precision number (subnormals, infinities and NaNs included).
[[nodiscard]] float HalfToFloat(uint16_t half);

} // namespace orle
