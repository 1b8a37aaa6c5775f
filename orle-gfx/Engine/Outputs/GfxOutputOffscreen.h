#pragma once

#include "Engine/Outputs/GfxOutput.h"
#include "Engine/ResourceHandles.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

class GfxOutputCreateInfoOffscreen;
class ImageManager;
class VulkanDevice;
class VulkanImage;

// An output that renders into an image of the image manager instead of a window: frames run without a display, and
// what the last rendered frame left in the image can be copied back to the CPU (ReadPixels). The frame leaves the
// image as a transfer source on the graphics family; nobody waits on a ready semaphore, because nothing presents it.
//
// Owns a handle of its image (a colour attachment that is also sampled and copied from and to); the image itself
// belongs to the image manager, which takes it back once the output is destroyed and the handle released. Points to
// the device. Acquire and Present are called by the render thread through the output manager; ReadPixels runs on the
// render thread between frames, or on any thread while no frame that renders into the output is in flight;
// GetRenderedFrameCount and the size may be read from any thread.
class GfxOutputOffscreen final : public GfxOutput
{
public:
    // The largest width or height: GetWidth and GetHeight report 16-bit sizes.
    static constexpr uint32_t kMaxExtent = 65535;

    // Makes the image: two-dimensional, one layer, no mip chain. Null after a logged error for a side of 0 or
    // above kMaxExtent, for a format frames cannot render into and copy from (undefined, depth or stencil,
    // compressed, or of unknown size), for a device without a graphics family and when the image cannot be made.
    [[nodiscard]] static std::unique_ptr<GfxOutputOffscreen> Create(VulkanDevice& device, ImageManager& images,
                                                                    const GfxOutputCreateInfoOffscreen& createInfo);

    // Releases the image handle; the image manager's next collection takes the image back.
    ~GfxOutputOffscreen() override;

    // Always valid: the image, no ready semaphore, the transfer-source layout, the graphics family and the scale.
    [[nodiscard]] GfxOutputImage Acquire() override;
    // Counts the frames that rendered into the image; there is nothing to show.
    void Present(bool frameRendered) override;
    [[nodiscard]] uint16_t GetWidth() const override { return m_width; }
    [[nodiscard]] uint16_t GetHeight() const override { return m_height; }

    // Copies the image, as the last rendered frame left it, into `pixels`: width x height texels, row after row,
    // tightly packed, in the image's format. The copy is submitted on the graphics queue the frames use, so it
    // follows every frame submitted before, and this call waits for it. False, with `pixels` unchanged, before any
    // frame rendered into the image (a warning) and after a logged failure.
    [[nodiscard]] bool ReadPixels(std::vector<uint8_t>& pixels);

    // How many frames rendered into the image (Present with frameRendered set).
    [[nodiscard]] uint64_t GetRenderedFrameCount() const { return m_renderedFrames.load(); }
    [[nodiscard]] const ImageHandle& GetImage() const { return m_image; }
    [[nodiscard]] float GetScale() const { return m_scale; }

private:
    GfxOutputOffscreen(VulkanDevice& device, ImageHandle image, const VulkanImage& vulkanImage, uint32_t presentFamily,
                       float scale);

    VulkanDevice* m_device; // not owned
    ImageHandle m_image;
    // The image manager's image under m_image, valid while the handle is held.
    const VulkanImage* m_vulkanImage;
    uint32_t m_presentFamily;
    float m_scale;
    uint16_t m_width;
    uint16_t m_height;
    std::atomic<uint64_t> m_renderedFrames{0};
};

} // namespace orle
