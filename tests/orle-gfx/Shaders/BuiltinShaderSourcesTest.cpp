/*
 * Pins the embedded built-in shader sources. It checks their names, stage bits and order, and that
 * each text equals its file under ORLE_BUILTIN_SHADER_DIR. It also checks two rules the engine's
 * GLSL compiler imposes on these sources: only the FXAA module may carry a version line, and no
 * module may contain an import or include directive.
 */
#include "Shaders/BuiltinShaderSources.h"
#include "Core/File.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
namespace
{

// These match the Vulkan shader stage bits: 1 is the vertex stage and 16 the fragment stage.
constexpr uint32_t kVertex = 1;
constexpr uint32_t kFragment = 16;

// One row of the expected list: a module name and its stage bit.
struct ExpectedModule
{
    std::string_view name;
    uint32_t stage;
};

// The modules in the order the built-in bin adds them, each with its stage bit.
constexpr ExpectedModule kExpectedModules[] = {
    {"ORLE_VS_WIDE_LINES.vert", kVertex},
    {"ORLE_VS_FILL_TRIANGLES.vert", kVertex},
    {"ORLE_VS_TEXT.vert", kVertex},
    {"ORLE_VS_DRAW_IMAGE.vert", kVertex},
    {"ORLE_VS_FULL_SCREEN_QUAD.vert", kVertex},
    {"ORLE_VS_SOLID_3D.vert", kVertex},
    {"ORLE_FS_COLOR_SPACE_TRANSFORM.frag", kFragment},
    {"ORLE_FS_SOLID_COLOR.frag", kFragment},
    {"ORLE_FS_WIDE_LINES.frag", kFragment},
    {"ORLE_FS_TEXT_BITMAP.frag", kFragment},
    {"ORLE_FS_TEXT_SDF.frag", kFragment},
    {"ORLE_FS_DRAW_IMAGE.frag", kFragment},
    {"ORLE_FS_PASSTHROUGH_TEXTURED.frag", kFragment},
    {"ORLE_FS_SOLID_3D.frag", kFragment},
    {"ORLE_FS_VIGNETTE.frag", kFragment},
    {"ORLE_FS_RGBA_TO_RGBL.frag", kFragment},
    {"ORLE_FS_RGBL_TO_RGBA.frag", kFragment},
    {"ORLE_FS_FXAA.frag", kFragment},
};

TEST(BuiltinShaderSources, ListsTheEighteenModulesWithTheirStagesInTheOrderTheBuiltinBinAddsThem)
{
    // Each entry becomes a "name stage" string. A mismatch then prints the name and stage
    // together, and a change in order shows up as a difference between the two lists.
    std::vector<std::string> actual;
    for(const BuiltinShaderSource& source : kBuiltinShaderSources)
    {
        actual.push_back(std::string(source.name) + " " + std::to_string(source.stage));
    }
    std::vector<std::string> expected;
    for(const ExpectedModule& module : kExpectedModules)
    {
        expected.push_back(std::string(module.name) + " " + std::to_string(module.stage));
    }

    EXPECT_EQ(actual, expected);
}

TEST(BuiltinShaderSources, EmbedsEachFileByteForByte)
{
    for(const BuiltinShaderSource& source : kBuiltinShaderSources)
    {
        SCOPED_TRACE(source.name);
        // A source's name is also its file name in the shader directory, so renaming either one
        // breaks this lookup.
        const File file = File(ORLE_BUILTIN_SHADER_DIR).Join(source.name);
        const std::optional<std::vector<uint8_t>> bytes = file.ReadAllBytes();
        ASSERT_TRUE(bytes.has_value());

        // The file bytes are viewed as characters without copying. Line endings and any trailing
        // newline must therefore match exactly.
        EXPECT_EQ(source.text, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
}

TEST(BuiltinShaderSources, OnlyFxaaDeclaresAVersionAndItIsGlsl450OnTheFirstLine)
{
    EXPECT_TRUE(kORLE_FS_FXAA_frag.starts_with("#version 450\n"));
    // The search starts at position 1, which skips the version line at position 0, so this asserts
    // there is no second version line.
    EXPECT_EQ(kORLE_FS_FXAA_frag.find("#version", 1), std::string_view::npos);

    for(const BuiltinShaderSource& source : kBuiltinShaderSources)
    {
        if(source.name != "ORLE_FS_FXAA.frag")
        {
            // Without a version line the engine's compiler takes the module as GLSL 460.
            EXPECT_EQ(source.text.find("#version"), std::string_view::npos) << source.name;
        }
    }
}

TEST(BuiltinShaderSources, NoModuleNamesALibraryOrAFileToInclude)
{
    // The compiler expands every "#import", even in a comment, from a registry that holds nothing, and forbids
    // "#include": either would make a built-in module fail to compile.
    for(const BuiltinShaderSource& source : kBuiltinShaderSources)
    {
        // These are plain substring searches, so a directive counts wherever it appears in the
        // text.
        EXPECT_EQ(source.text.find("#import"), std::string_view::npos) << source.name;
        EXPECT_EQ(source.text.find("#include"), std::string_view::npos) << source.name;
    }
}

} // namespace
} // namespace orle
