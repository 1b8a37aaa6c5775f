#pragma once

#include "Engine/FrameGraphImageID.h"
#include "FrameGraph/RenderPass.h"

#include <array>
#include <cstdint>
#include <variant>

namespace orle
{

// A pass that fills one output or frame-graph image with a solid colour. It records nothing: the clear is the load
// operation of its render pass, whose clear value is the colour. The application adds one for its first output in
// frames in which its view has no area and so draws nothing else.
//
// A plain object without per-frame state: Setup and Render read only its fields and the frame. One added through
// FrameGraphBuilder::AddPass belongs to that frame's graph. Render thread.
class ClearPass final : public RenderPass
{
public:
    // An index into the frame's OutputSetup, or an image of the frame's graph.
    using Target = std::variant<uint64_t, FrameGraphImageID>;
    // Red, green, blue, alpha.
    using Colour = std::array<float, 4>;

    ClearPass(const Target& target, const Colour& clearColour);

    // Declares the target as the pass's only output attachment, cleared to the colour when the pass begins and
    // written at the colour-attachment output stage. An output index that is not below the frame's output count (or
    // a frame without an OutputSetup) declares nothing, so nothing is cleared and nothing is logged.
    void Setup(PassBuilder& builder, FrameData& frameData) override;
    void Render(PassProcessorGfx& /*processor*/, FrameData& /*frameData*/) override {}
    [[nodiscard]] const char* GetName() const override { return "Clear Pass"; }

    [[nodiscard]] const Target& GetTarget() const { return m_target; }
    [[nodiscard]] const Colour& GetClearColour() const { return m_clearColour; }

private:
    Target m_target;
    Colour m_clearColour;
};

} // namespace orle
