/*
 * Checks the built-in graphics shader bin: the exact names and order of its modules and programs,
 * the module pair linked by a sample of its programs, and that each module loads as non-empty GLSL
 * of its stage carrying the default DateTime as its time.
 */
#include "Shaders/ShaderBinEmbeddedGfx.h"

#include "ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orle
{
namespace
{

TEST(ShaderBinEmbeddedGfxTest, ListsTheBuiltinModulesAndProgramsInTheirOrder)
{
    const ShaderBinEmbeddedGfx bin;

    // The order is part of the expectation: vertex modules first, then fragment modules.
    EXPECT_EQ(bin.ListModules(), (std::vector<std::string>{
                                     "ORLE_VS_WIDE_LINES.vert",
                                     "ORLE_VS_FILL_TRIANGLES.vert",
                                     "ORLE_VS_TEXT.vert",
                                     "ORLE_VS_DRAW_IMAGE.vert",
                                     "ORLE_VS_FULL_SCREEN_QUAD.vert",
                                     "ORLE_VS_SOLID_3D.vert",
                                     "ORLE_FS_COLOR_SPACE_TRANSFORM.frag",
                                     "ORLE_FS_SOLID_COLOR.frag",
                                     "ORLE_FS_WIDE_LINES.frag",
                                     "ORLE_FS_TEXT_BITMAP.frag",
                                     "ORLE_FS_TEXT_SDF.frag",
                                     "ORLE_FS_DRAW_IMAGE.frag",
                                     "ORLE_FS_PASSTHROUGH_TEXTURED.frag",
                                     "ORLE_FS_SOLID_3D.frag",
                                     "ORLE_FS_VIGNETTE.frag",
                                     "ORLE_FS_RGBA_TO_RGBL.frag",
                                     "ORLE_FS_RGBL_TO_RGBA.frag",
                                     "ORLE_FS_FXAA.frag",
                                 }));
    // Compared as an ordered list, so a reordering fails as surely as a missing name.
    EXPECT_EQ(bin.ListPrograms(), (std::vector<std::string>{
                                      "ORLE_WIDE_LINES",
                                      "ORLE_FILL_TRIANGLES",
                                      "ORLE_DRAW_TEXT_BITMAP",
                                      "ORLE_DRAW_TEXT_SDF",
                                      "ORLE_DRAW_IMAGE",
                                      "ORLE_FULL_SCREEN_TEXTURED",
                                      "ORLE_SOLID_3D",
                                      "ORLE_VIGNETTE",
                                      "ORLE_RGBA_TO_RGBL",
                                      "ORLE_RGBL_TO_RGBA",
                                      "ORLE_FXAA",
                                      "ORLE_COLOR_SPACE_TRANSFORM",
                                  }));
}

TEST(ShaderBinEmbeddedGfxTest, EachProgramLinksItsVertexModuleThenItsFragmentModuleWithoutDefinesOrSamplers)
{
    const ShaderBinEmbeddedGfx bin;
    struct Case
    {
        const char* program;
        const char* vertex;
        const char* fragment;
    };
    // A sample covering three different vertex modules, including the one that the image, text and
    // fill programs do not use.
    const Case cases[] = {
        {"ORLE_DRAW_TEXT_SDF", "ORLE_VS_TEXT.vert", "ORLE_FS_TEXT_SDF.frag"},
        {"ORLE_FILL_TRIANGLES", "ORLE_VS_FILL_TRIANGLES.vert", "ORLE_FS_SOLID_COLOR.frag"},
        {"ORLE_COLOR_SPACE_TRANSFORM", "ORLE_VS_FULL_SCREEN_QUAD.vert", "ORLE_FS_COLOR_SPACE_TRANSFORM.frag"},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.program);
        ShaderProgramInfo expected;
        expected.name = test.program;
        // Every other field stays at its default, so comparing the whole info also checks that
        // defines and samplers are empty.
        expected.modules = {test.vertex, test.fragment};

        EXPECT_EQ(bin.GetProgramInfo(test.program), expected);
    }
}

TEST(ShaderBinEmbeddedGfxTest, ModulesAreGlslOfTheirStageWithTheZeroDate)
{
    const ShaderBinEmbeddedGfx bin;

    for(const std::string& name : bin.ListModules())
    {
        SCOPED_TRACE(name);
        const std::optional<ShaderModuleInfo> module = bin.LoadModule(name);
        ASSERT_TRUE(module.has_value());
        // All listed modules end in .vert or .frag, so every name that is not .vert must report
        // the fragment stage value.
        EXPECT_EQ(module->stage, name.ends_with(".vert") ? 1u : 16u);
        ASSERT_NE(module->GetGlsl(), nullptr);
        EXPECT_FALSE(module->GetGlsl()->empty());
        // Compared by string, so any time other than the default DateTime fails.
        EXPECT_EQ(module->modificationTime.ToString(), DateTime().ToString());
        // The default date gives false, not nullopt: the bin knows the module and reports it
        // unchanged.
        EXPECT_EQ(bin.HasModuleChanged(name, DateTime()), std::optional<bool>(false));
    }
}

} // namespace
} // namespace orle
