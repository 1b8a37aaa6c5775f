#pragma once

#include "Engine/Outputs/GfxOutputCreateInfo.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>

namespace orle
{

class ImageManager;

// The description of an offscreen output: the size and pixel format of the image frames render into and the
// display scale the frame graph is told. The caller changes the public settings before calling Create. A value of
// the GUI thread (or of whichever thread makes the output); points to the image manager the image will come from.
class GfxOutputCreateInfoOffscreen final : public GfxOutputCreateInfo
{
public:
    static constexpr uint32_t kDefaultWidth = 1280;
    static constexpr uint32_t kDefaultHeight = 720;
    static constexpr vk::Format kDefaultFormat = vk::Format::eR8G8B8A8Unorm;

    GfxOutputCreateInfoOffscreen(GfxOutputTypeID typeId, ImageManager& images);

    // GfxOutputOffscreen::Create with these settings; null after a logged refusal or failure.
    [[nodiscard]] std::unique_ptr<GfxOutput> Create(VulkanDevice& device) override;

    [[nodiscard]] ImageManager& GetImageManager() const { return *m_images; }

    uint32_t width = kDefaultWidth;
    uint32_t height = kDefaultHeight;
    vk::Format format = kDefaultFormat;
    float scale = 1.0f;

private:
    ImageManager* m_images; // not owned
};

} // namespace orle
