/*
 * Reads an offscreen output's pixels into red-first byte order, and packs single pixels from that
 * buffer into 32-bit values.
 */
#include "Support/OffscreenReadBack.h"

#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanImage.h"

#include <utility>

namespace orle::framegraph_test
{

std::optional<std::vector<uint8_t>> OffscreenReadBack::ReadRGBA8(GfxOutputOffscreen& output)
{
    // Acquiring an offscreen output only describes its image.
    const vk::Format format = output.Acquire().image->GetFormat().format;
    const bool rgba = format == vk::Format::eR8G8B8A8Unorm || format == vk::Format::eR8G8B8A8Srgb;
    const bool bgra = format == vk::Format::eB8G8R8A8Unorm || format == vk::Format::eB8G8R8A8Srgb;
    // Only the four 8-bit RGBA and BGRA formats pass, so every pixel is four bytes.
    if(!rgba && !bgra)
    {
        return std::nullopt;
    }
    std::vector<uint8_t> pixels;
    if(!output.ReadPixels(pixels))
    {
        return std::nullopt;
    }
    if(bgra)
    {
        // Swapping bytes 0 and 2 of each group of four turns BGRA into RGBA, and the bound skips a
        // trailing partial pixel.
        for(size_t pixel = 0; pixel + 3 < pixels.size(); pixel += 4)
        {
            std::swap(pixels[pixel], pixels[pixel + 2]);
        }
    }
    return pixels;
}

uint32_t OffscreenReadBack::PixelAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
{
    // For a width of 8, pixel (2, 1) starts at (1 * 8 + 2) * 4 = 40.
    const size_t offset = (size_t(y) * width + x) * 4;
    return PackRGBA8(pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]);
}

} // namespace orle::framegraph_test
