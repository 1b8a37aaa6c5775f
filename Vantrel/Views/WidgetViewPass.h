#pragma once

#include "Engine/OutputSetup.h"
#include "Engine/Outputs/GfxOutputID.h"
#include "FrameGraph/RenderPass.h"
#include "Vulkan/ImageFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace orle
{

class FrameGraphBuilder;
class WidgetView;

// The pass that draws the shown view into the timeline's output window: it clears the output to the view's clear
// colour, gives the pass a depth-stencil image of the output's size (the stencil path of the 2D layer's lines needs
// one) and lets the view render.
//
// The application keeps one for the program's life and adds it by reference each frame with the view to show
// (AddToFrame); it points to that view (not owned) until the next frame. The output it draws into is set from the
// GUI thread (SetOutput) and read on the render thread under a spin lock; everything else runs on the render
// thread.
class WidgetViewPass final : public RenderPass
{
public:
    // The depth-stencil format for a colour format; by default the device's choice
    // (VulkanPhysicalDevice::ChooseDepthStencilFormat).
    using DepthFormatChooser = std::function<ImageFormat(const ImageFormat& colourFormat)>;

    WidgetViewPass() = default;

    // Which output to draw into from the next frame on. GUI thread.
    void SetOutput(const GfxOutputID& output);
    [[nodiscard]] GfxOutputID GetOutput() const;

    // When the frame renders into the output, sizes the view to it and adds the pass for the view; otherwise adds
    // nothing. Whether the pass was added.
    bool AddToFrame(FrameGraphBuilder& builder, FrameData& frameData, WidgetView& view);

    // Declares the output, cleared to the view's clear colour with alpha 1, and a depth-stencil image of its size
    // cleared to depth 1 and stencil 0. Without a depth-stencil format that has texels and the output's extent it
    // declares nothing, so the graph drops the pass: the view is not drawn, and the error is logged once until the
    // output's format changes.
    void Setup(PassBuilder& builder, FrameData& frameData) override;
    // Lets the view of the frame render.
    void Render(PassProcessorGfx& processor, FrameData& frameData) override;

    // Replaces the depth-stencil format choice (null: the device's again); for tests.
    void SetDepthFormatChooser(DepthFormatChooser chooser)
    {
        m_depthFormatChooser = std::move(chooser);
        m_lastColourFormat.reset();
    }

private:
    // The frame's entry of the output, or null.
    [[nodiscard]] const OutputSetup::Entry* FindOutput(const FrameData& frameData) const;
    // The depth-stencil format for the colour format, or none after its one error; remembered for the colour format.
    [[nodiscard]] std::optional<ImageFormat> ChooseDepthFormat(PassBuilder& builder, const ImageFormat& colourFormat);

    mutable std::atomic<uint32_t> m_lock{0};
    GfxOutputID m_output;
    WidgetView* m_view = nullptr; // not owned; the view of the current frame
    DepthFormatChooser m_depthFormatChooser;
    // The last colour format seen and the depth-stencil format it got (none when it got none).
    std::optional<ImageFormat> m_lastColourFormat;
    std::optional<ImageFormat> m_lastDepthFormat;
};

} // namespace orle
