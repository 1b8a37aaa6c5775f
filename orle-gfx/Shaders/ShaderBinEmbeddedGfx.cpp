/*
 * Fills the embedded bin with the built-in shaders. Every entry of the build's source table
 * becomes a module, and then every row of the local table becomes a program that links one vertex
 * module and one fragment module by name. Program rows refer to modules only by string, and
 * nothing here checks that those modules exist. A wrong name shows up only when the manager loads
 * the program, unless some other bin supplies that name.
 */
#include "Shaders/ShaderBinEmbeddedGfx.h"

#include "Core/Assert.h"
#include "Shaders/BuiltinShaderSources.h"

#include <array>
#include <string>

namespace orle
{
namespace
{

struct BuiltinProgram
{
    const char* name;
    const char* vertexModule;
    const char* fragmentModule;
};

// Six programs share this vertex module and differ only in their fragment stage.
constexpr const char* kFullScreenQuad = "ORLE_VS_FULL_SCREEN_QUAD.vert";

// In the order the bin adds them.
constexpr std::array<BuiltinProgram, 12> kBuiltinPrograms{{
    {"ORLE_WIDE_LINES", "ORLE_VS_WIDE_LINES.vert", "ORLE_FS_WIDE_LINES.frag"},
    {"ORLE_FILL_TRIANGLES", "ORLE_VS_FILL_TRIANGLES.vert", "ORLE_FS_SOLID_COLOR.frag"},
    {"ORLE_DRAW_TEXT_BITMAP", "ORLE_VS_TEXT.vert", "ORLE_FS_TEXT_BITMAP.frag"},
    {"ORLE_DRAW_TEXT_SDF", "ORLE_VS_TEXT.vert", "ORLE_FS_TEXT_SDF.frag"},
    {"ORLE_DRAW_IMAGE", "ORLE_VS_DRAW_IMAGE.vert", "ORLE_FS_DRAW_IMAGE.frag"},
    {"ORLE_FULL_SCREEN_TEXTURED", kFullScreenQuad, "ORLE_FS_PASSTHROUGH_TEXTURED.frag"},
    {"ORLE_SOLID_3D", "ORLE_VS_SOLID_3D.vert", "ORLE_FS_SOLID_3D.frag"},
    {"ORLE_VIGNETTE", kFullScreenQuad, "ORLE_FS_VIGNETTE.frag"},
    {"ORLE_RGBA_TO_RGBL", kFullScreenQuad, "ORLE_FS_RGBA_TO_RGBL.frag"},
    {"ORLE_RGBL_TO_RGBA", kFullScreenQuad, "ORLE_FS_RGBL_TO_RGBA.frag"},
    {"ORLE_FXAA", kFullScreenQuad, "ORLE_FS_FXAA.frag"},
    {"ORLE_COLOR_SPACE_TRANSFORM", kFullScreenQuad, "ORLE_FS_COLOR_SPACE_TRANSFORM.frag"},
}};

} // namespace

ShaderBinEmbeddedGfx::ShaderBinEmbeddedGfx()
{
    // The tables above and the build's table name each module and program once; a refused addition is a mistake in
    // them.
    for(const BuiltinShaderSource& source : kBuiltinShaderSources)
    {
        const bool added = AddModule(std::string(source.name), source.stage, std::string(source.text));
        // Checking the result here reports a duplicate at construction, instead of letting
        // AddModule silently drop the second source.
        Require(added, "orle::ShaderBinEmbeddedGfx: a built-in module is listed twice");
    }
    for(const BuiltinProgram& program : kBuiltinPrograms)
    {
        // The brace list builds the module vector in link order: the vertex module first, then the
        // fragment module.
        const bool added = AddProgram(program.name, {program.vertexModule, program.fragmentModule});
        Require(added, "orle::ShaderBinEmbeddedGfx: a built-in program is listed twice");
    }
}

} // namespace orle
