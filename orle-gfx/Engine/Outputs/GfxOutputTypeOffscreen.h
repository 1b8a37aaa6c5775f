#pragma once

#include "Engine/Outputs/GfxOutputType.h"

#include <memory>
#include <vector>

namespace orle
{

class ImageManager;

// The kind of output that renders into an image of the engine's image manager instead of a window, so that frames
// run, and can be read back, without a display: headless captures and the engine's own tests. Any number of such
// outputs can be made, so it always offers exactly one description, with the default size and format, for the
// caller to adjust.
//
// Points to the image manager, which outlives the output manager that owns this type. Called on the GUI thread.
class GfxOutputTypeOffscreen final : public GfxOutputType
{
public:
    explicit GfxOutputTypeOffscreen(ImageManager& images);

    // One GfxOutputCreateInfoOffscreen with the default settings.
    [[nodiscard]] std::vector<std::unique_ptr<GfxOutputCreateInfo>>
    EnumerateCreateInfos(GfxOutputTypeID ownId) override;

private:
    ImageManager* m_images; // not owned
};

} // namespace orle
