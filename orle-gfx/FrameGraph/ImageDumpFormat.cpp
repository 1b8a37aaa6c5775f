/*
 * Chooses how a copied Vulkan image layer becomes a file, then converts and writes it. Find maps a
 * format to a TIFF or DDS description holding the size of one texel as the copy delivers it, plus
 * TIFF bits per sample or a DXGI code. WriteLayer runs ConvertTexels, which widens or reorders
 * texels into what the file writer takes, and then calls WriteTIFF or WriteDDS. HalfToFloat serves
 * the half-float conversion.
 */
#include "FrameGraph/ImageDumpFormat.h"

#include "Core/File.h"
#include "Core/ImageWriters.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace orle
{

namespace
{

// Bytes per converted pixel for 8-bit and 16-bit RGBA TIFF output. These differ from m_texelSize,
// which describes the copy's texels.
constexpr uint32_t kRGBA8Size = 4;
constexpr uint32_t kRGBA16Size = 8;

// memcpy allows reading at any alignment in host byte order, which is what a GPU-to-CPU copy of a
// packed or half-float texel needs.
[[nodiscard]] uint32_t ReadU32(const uint8_t* bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

[[nodiscard]] uint16_t ReadU16(const uint8_t* bytes)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

void WriteU16(uint8_t* bytes, uint16_t value)
{
    std::memcpy(bytes, &value, sizeof(value));
}

// A channel of `bits` bits scaled to the full 16-bit range, computed in single precision and truncated, so that the
// largest value maps to 65535 exactly.
[[nodiscard]] uint16_t WidenUnorm(uint32_t value, float largest)
{
    return uint16_t(float(value) / largest * 65535.0f);
}

} // namespace

float HalfToFloat(uint16_t half)
{
    // Moves the half's sign bit from bit 15 to bit 31.
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits = 0;
    if(exponent == 0x1Fu)
    {
        // Infinity, or a NaN that keeps its payload.
        bits = sign | 0x7F800000u | (mantissa << 13);
    }
    else if(exponent != 0)
    {
        // Rebiases the exponent from 15 to 127 and widens the 10-bit mantissa to 23 bits. For
        // example, 0x3C00 (exponent 15, mantissa 0) gives 127 << 23, which is 1.0f.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    else if(mantissa == 0)
    {
        // Keeps the sign, so a negative zero stays -0.0f.
        bits = sign;
    }
    else
    {
        // A subnormal half is a normal float: shift the mantissa up until its leading one is the implicit bit.
        uint32_t floatExponent = 127 - 15 + 1;
        // Worked case: 0x0001 shifts ten times, so floatExponent goes from 113 to 103 and the
        // mantissa becomes 0x400. Masking leaves 0, giving 2^(103-127) = 2^-24, the smallest half
        // subnormal.
        while((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            --floatExponent;
        }
        bits = sign | (floatExponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

ImageDumpFormat::ImageDumpFormat(vk::Format format, FileKind fileKind, uint32_t texelSize, uint16_t bitsPerSample,
                                 uint32_t dxgiFormat)
    : m_format(format)
    , m_fileKind(fileKind)
    , m_texelSize(texelSize)
    , m_bitsPerSample(bitsPerSample)
    , m_dxgiFormat(dxgiFormat)
{
}

std::optional<ImageDumpFormat> ImageDumpFormat::Find(vk::Format format)
{
    // The first argument is the copy's bytes per texel, which ConvertTexels divides by. The TIFF
    // bits per sample describe the converted pixels.
    const auto tiff = [format](uint32_t texelSize, uint16_t bits)
    {
        return ImageDumpFormat(format, FileKind::TIFF, texelSize, bits, 0);
    };
    const auto dds = [format](uint32_t texelSize, uint32_t code)
    {
        return ImageDumpFormat(format, FileKind::DDS, texelSize, 0, code);
    };
    switch(format)
    {
        // R8 and R8G8 are padded to RGBA8 by ConvertTexels, so their TIFFs are 8-bit RGBA.
        case vk::Format::eR8Unorm:
        case vk::Format::eR8Srgb:
            return tiff(1, 8);
        case vk::Format::eR8G8Unorm:
        case vk::Format::eR8G8Srgb:
            return tiff(2, 8);
        case vk::Format::eR8G8B8A8Unorm:
        case vk::Format::eR8G8B8A8Srgb:
        case vk::Format::eB8G8R8A8Unorm:
        case vk::Format::eB8G8R8A8Srgb:
            return tiff(4, 8);
        // Packed 10-bit channels are widened to 16 bits, so four source bytes become an eight-byte
        // 16-bit RGBA pixel.
        case vk::Format::eA2B10G10R10UnormPack32:
            return tiff(4, 16);
        case vk::Format::eR16G16B16A16Unorm:
            return tiff(8, 16);
        case vk::Format::eR32G32B32A32Sfloat:
            return dds(16, kDXGIFormatR32G32B32A32Float);
        // Source texels are 8 bytes, but ConvertTexels turns them into four 32-bit floats, hence
        // the 32-bit float DXGI code.
        case vk::Format::eR16G16B16A16Sfloat:
            return dds(8, kDXGIFormatR32G32B32A32Float);
        case vk::Format::eR32Sfloat:
            return dds(4, kDXGIFormatR32Float);
        case vk::Format::eR32G32Sfloat:
            return dds(8, kDXGIFormatR32G32Float);
        case vk::Format::eD32Sfloat:
            return dds(4, kDXGIFormatD32Float);
        // An unmapped format yields no description, and its image is not dumped.
        default:
            return std::nullopt;
    }
}

const char* ImageDumpFormat::GetExtension() const
{
    return m_fileKind == FileKind::TIFF ? "tiff" : "dds";
}

std::vector<uint8_t> ImageDumpFormat::ConvertTexels(std::span<const uint8_t> texels) const
{
    // Only asserts in debug builds. Any trailing bytes that do not fill a texel are dropped by the
    // division below.
    assert(texels.size() % m_texelSize == 0 && "orle::ImageDumpFormat::ConvertTexels: a partial texel");
    const size_t count = texels.size() / m_texelSize;
    const uint8_t* source = texels.data();
    std::vector<uint8_t> pixels;
    switch(m_format)
    {
        case vk::Format::eR8Unorm:
        case vk::Format::eR8Srgb:
        case vk::Format::eR8G8Unorm:
        case vk::Format::eR8G8Srgb:
            // Zero-filled, so an R8 texel becomes (R, 0, 0, 255) and an R8G8 texel becomes (R, G,
            // 0, 255).
            pixels.assign(count * kRGBA8Size, 0);
            for(size_t texel = 0; texel < count; ++texel)
            {
                uint8_t* pixel = pixels.data() + texel * kRGBA8Size;
                std::memcpy(pixel, source + texel * m_texelSize, m_texelSize);
                pixel[3] = 255;
            }
            return pixels;
        case vk::Format::eB8G8R8A8Unorm:
        case vk::Format::eB8G8R8A8Srgb:
            pixels.assign(texels.begin(), texels.end());
            for(size_t texel = 0; texel < count; ++texel)
            {
                // Swaps bytes 0 and 2 in place, turning BGRA order into the RGBA order the TIFF
                // holds.
                std::swap(pixels[texel * kRGBA8Size], pixels[texel * kRGBA8Size + 2]);
            }
            return pixels;
        case vk::Format::eA2B10G10R10UnormPack32:
            pixels.resize(count * kRGBA16Size);
            for(size_t texel = 0; texel < count; ++texel)
            {
                const uint32_t packed = ReadU32(source + texel * m_texelSize);
                uint8_t* pixel = pixels.data() + texel * kRGBA16Size;
                // Bits 0 to 29 hold red, green and blue, ten bits each, and bits 30 to 31 hold
                // alpha. A channel of 1023 gives 65535, alpha 3 gives 65535, and 0 stays 0.
                WriteU16(pixel, WidenUnorm(packed & 0x3FFu, 1023.0f));
                WriteU16(pixel + 2, WidenUnorm((packed >> 10) & 0x3FFu, 1023.0f));
                WriteU16(pixel + 4, WidenUnorm((packed >> 20) & 0x3FFu, 1023.0f));
                WriteU16(pixel + 6, WidenUnorm(packed >> 30, 3.0f));
            }
            return pixels;
        case vk::Format::eR16G16B16A16Sfloat:
            // The copy delivers four half floats per texel; the file holds four 32-bit floats.
            pixels.resize(count * 4 * sizeof(float));
            for(size_t channel = 0; channel < count * 4; ++channel)
            {
                const float value = HalfToFloat(ReadU16(source + channel * sizeof(uint16_t)));
                std::memcpy(pixels.data() + channel * sizeof(float), &value, sizeof(float));
            }
            return pixels;
        default:
            // Every other format is written as the copy delivers it.
            return std::vector<uint8_t>(texels.begin(), texels.end());
    }
}

bool ImageDumpFormat::WriteLayer(const File& file, uint32_t width, uint32_t height,
                                 std::span<const uint8_t> texels) const
{
    // Conversion happens for every layer. The TIFF path passes only bits per sample, and the DDS
    // path only the DXGI code.
    const std::vector<uint8_t> pixels = ConvertTexels(texels);
    if(m_fileKind == FileKind::TIFF)
    {
        return WriteTIFF(file, width, height, pixels.data(), m_bitsPerSample);
    }
    return WriteDDS(file, width, height, m_dxgiFormat, pixels.data());
}

} // namespace orle
