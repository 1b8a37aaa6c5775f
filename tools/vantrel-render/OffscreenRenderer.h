#pragma once

#include "Core/File.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
class FontManager;
class GfxOutputOffscreen;
class GraphicsEngine;
class WidgetView;
class WidgetViewPass;
} // namespace orle

namespace orle::engine_test
{
class TestEngine;
}

namespace orle::render_tool
{

// The graphics side of a render without a window: an engine on the software GPU (the driver VK_ICD_FILENAMES
// names) with the Khronos validation layer, the real shader manager, pipeline manager and frame graph as the viewer
// makes them, the built-in 2D programs and the views' shader folder, a font manager registered for the device as the
// application registers its own, one offscreen output, and the application's widget-view pass, which each frame
// draws the given view into that output.
//
// Owns the engine (through the graphics tests' engine support, which the viewer's engine set-up is shared with), the
// output, the font manager and the pass. Validation errors are counted, not fatal; Close reports them. Used by the
// thread that opened it, which is the main thread, as the engine requires for its destruction.
class OffscreenRenderer
{
public:
    // Null, with the reason in error, when no engine could be made, the shader folder could not be added or the
    // output could not be created.
    [[nodiscard]] static std::unique_ptr<OffscreenRenderer> Open(uint32_t width, uint32_t height, float scale,
                                                                 const File& shaderFolder, std::string& error);
    ~OffscreenRenderer();

    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    [[nodiscard]] GraphicsEngine& GetEngine() const;

    // One frame in which the pass draws view into the output (acquire, the engine's frame step, present). False
    // when the frame failed or the pass was not added.
    [[nodiscard]] bool RenderFrame(WidgetView& view);

    // What the last frame left in the output, RGBA8 rows from the top; none when it cannot be read.
    [[nodiscard]] std::optional<std::vector<uint8_t>> ReadPixels();

    // Destroys the font manager, the output and the engine (validation checks their destruction too) and returns
    // the validation errors seen since Open, with their texts. Only once; everything drawn with the engine (views,
    // readers holding GPU buffers) must be gone before.
    [[nodiscard]] std::vector<std::string> Close();

private:
    OffscreenRenderer();

    std::unique_ptr<engine_test::TestEngine> m_engine;
    std::unique_ptr<GfxOutputOffscreen> m_output;
    std::unique_ptr<FontManager> m_fonts;
    std::unique_ptr<WidgetViewPass> m_pass;
    bool m_closed = false;
};

} // namespace orle::render_tool
