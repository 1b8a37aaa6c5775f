#pragma once

#include "Shaders/ShaderBinEmbedded.h"

namespace orle
{

// The shader source that is always present: the GLSL modules of the built-in 2D programs (filled triangles, wide
// lines, text, images) and of the image passes (full-screen copy, vignette, colour conversions, FXAA, colour-space
// transform), compiled into the viewer at build time, and the twelve programs that link them. Its programs exist
// without a shader folder; a folder bin added after it overrides any of its names.
//
// Owns nothing beyond what its base holds; filled in the constructor and only read afterwards, so any thread may
// call it once it has been handed to the shader manager.
class ShaderBinEmbeddedGfx final : public ShaderBinEmbedded
{
public:
    // Adds the 18 built-in modules in the order of the build's table, then the 12 programs, each linking a vertex
    // and a fragment module: ORLE_WIDE_LINES, ORLE_FILL_TRIANGLES, ORLE_DRAW_TEXT_BITMAP, ORLE_DRAW_TEXT_SDF,
    // ORLE_DRAW_IMAGE, ORLE_FULL_SCREEN_TEXTURED, ORLE_SOLID_3D, ORLE_VIGNETTE, ORLE_RGBA_TO_RGBL,
    // ORLE_RGBL_TO_RGBA, ORLE_FXAA and ORLE_COLOR_SPACE_TRANSFORM.
    ShaderBinEmbeddedGfx();
};

} // namespace orle
