#pragma once

#include "Core/Matrix4x4.h"
#include "Draw2D/FontHandle.h"
#include "Draw2D/TextAnchor.h"
#include "Engine/ResourceHandles.h"
#include "Engine/SoftAllocation.h"
#include "Engine/VertexHandle.h"
#include "Vulkan/RenderState.h"

#include <array>
#include <cstdint>
#include <variant>

namespace orle
{

class PassProcessorGfx;

// A laid-out text ready to draw: a copy of the atlas image its glyphs were read from, the font's raster mode (which
// selects the program), the box of its glyph quads relative to the text's origin, and its glyph instances in this
// frame's streaming memory or in a device vertex buffer of its own.
//
// Owns copies of the image and buffer handles; the pass it is drawn in keeps them referenced until the frame has
// completed. Made by TextLayout::BuildMesh and used by the same thread for one draw.
class TextMesh
{
public:
    using Instances = std::variant<SoftAllocation, VertexHandle>;

    TextMesh(ImageHandle atlasImage, FontRasterMode rasterMode, const TextBox& box, uint64_t glyphCount,
             Instances instances);

    // Draws the glyphs as instanced quads with the program "ORLE_DRAW_TEXT_BITMAP" (or "ORLE_DRAW_TEXT_SDF" for a
    // signed-distance font), the text's origin at (x, y) in pixels of the processor's viewport, turned about the
    // origin by `rotationDegrees` (positive: counter-clockwise on the screen), in the colour (R, G, B, A in 0..1,
    // drawn premultiplied). True without recording anything for a mesh of no glyphs; false, with nothing drawn, when
    // the pipeline, the atlas image's uniforms or the instances cannot be bound (the processor logs why).
    [[nodiscard]] bool Draw(PassProcessorGfx& processor, const std::array<float, 4>& colour, int32_t x, int32_t y,
                            float rotationDegrees) const;

    // The text programs' transform from glyph pixels to clip space, for row vectors: rotation by -rotationDegrees
    // about Z, translation to (x, y), translation by half the viewport back, scale (2 / W, 2 / H, 0.01).
    [[nodiscard]] static Matrix4x4 MakeTransform(int32_t x, int32_t y, float rotationDegrees, float viewportWidth,
                                                 float viewportHeight);
    // Triangle strips, premultiplied blending (source ONE, target THEIR_ALPHA_INVERSE), otherwise the 2D layer's
    // state: solid, no culling, no depth test, all colour channels written, no stencil.
    [[nodiscard]] static RenderState MakeRenderState();

    [[nodiscard]] const ImageHandle& GetAtlasImage() const { return m_atlasImage; }
    [[nodiscard]] FontRasterMode GetRasterMode() const { return m_rasterMode; }
    [[nodiscard]] const TextBox& GetBox() const { return m_box; }
    [[nodiscard]] uint64_t GetGlyphCount() const { return m_glyphCount; }
    [[nodiscard]] const Instances& GetInstances() const { return m_instances; }

private:
    ImageHandle m_atlasImage;
    FontRasterMode m_rasterMode;
    TextBox m_box;
    uint64_t m_glyphCount;
    Instances m_instances;
};

} // namespace orle
