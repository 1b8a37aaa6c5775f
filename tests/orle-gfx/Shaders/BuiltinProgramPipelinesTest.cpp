#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanPipeline.h"

#include "../Core/FileTestSupport.h"
#include "OffscreenRenderer.h"
#include "ShaderGpuTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LogRecorder;
using shaders_test::LinesOfLevel;
using shaders_test::OffscreenRenderer;
using shaders_test::ShaderGpuTest;

// The vertex inputs the built-in vertex modules declare, as the 2D layer feeds them.
const VertexStreamFormat kPositions2D{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};
const VertexStreamFormat kPositions3D{false, {{0, VertexAttributeType::FLOAT3, 12}}, 12};
// One glyph per instance: its quad in pixels (ivec4 iBounds) and its atlas rectangle (vec4 iUVBounds).
const VertexStreamFormat kGlyphInstances{
    true, {{0, VertexAttributeType::SINT4, 16}, {1, VertexAttributeType::FLOAT4, 16}}, 32};

constexpr VkDescriptorType kSampler = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

// What a pipeline of one built-in program needs: the vertex streams its vertex module reads, the topology it is
// drawn with, its specialization constants, the descriptor types of its set-0 bindings in binding order and the
// bytes of its push-constant range.
struct ProgramNeeds
{
    const char* program;
    std::vector<VertexStreamFormat> streams;
    PrimitiveTopology topology;
    SpecializationConstants constants;
    std::vector<VkDescriptorType> bindings;
    uint32_t pushConstantBytes;
};

void PrintTo(const ProgramNeeds& needs, std::ostream* stream)
{
    *stream << needs.program;
}

const ProgramNeeds kBuiltinPrograms[] = {
    {"ORLE_WIDE_LINES", {kPositions2D}, PrimitiveTopology::TRIANGLE_LIST, {}, {kStorage}, 100},
    {"ORLE_FILL_TRIANGLES", {kPositions2D}, PrimitiveTopology::TRIANGLE_LIST, {}, {}, 80},
    {"ORLE_DRAW_TEXT_BITMAP", {kGlyphInstances}, PrimitiveTopology::TRIANGLE_STRIP, {}, {kSampler}, 80},
    {"ORLE_DRAW_TEXT_SDF", {kGlyphInstances}, PrimitiveTopology::TRIANGLE_STRIP, {}, {kSampler}, 80},
    {"ORLE_DRAW_IMAGE", {}, PrimitiveTopology::TRIANGLE_LIST, {}, {kSampler}, 96},
    {"ORLE_FULL_SCREEN_TEXTURED", {}, PrimitiveTopology::TRIANGLE_LIST, {}, {kSampler}, 0},
    {"ORLE_SOLID_3D", {kPositions3D}, PrimitiveTopology::TRIANGLE_LIST, {}, {}, 80},
    {"ORLE_VIGNETTE", {}, PrimitiveTopology::TRIANGLE_LIST, {}, {kSampler}, 20},
    // The sRGB encoding (mode 2) rather than the module's default, so that the constant reaches the pipeline.
    {"ORLE_RGBA_TO_RGBL", {}, PrimitiveTopology::TRIANGLE_LIST, {{{0, int32_t(2)}}}, {kSampler}, 12},
    {"ORLE_RGBL_TO_RGBA", {}, PrimitiveTopology::TRIANGLE_LIST, {}, {kSampler, kSampler}, 0},
    {"ORLE_FXAA", {}, PrimitiveTopology::TRIANGLE_LIST, {}, {kSampler}, 20},
    {"ORLE_COLOR_SPACE_TRANSFORM", {}, PrimitiveTopology::TRIANGLE_LIST, {}, {kSampler}, 16},
};

// Each built-in program through the manager with the built-in bin, as the application adds it, and a pipeline of it
// for a render pass with one colour attachment of the format the 2D layer draws into. The validation layer checks
// the pipeline against the modules: vertex inputs against the streams, push constants against the range, bindings
// against the set layouts.
class BuiltinProgramPipelinesTest : public ShaderGpuTest, public ::testing::WithParamInterface<ProgramNeeds>
{
protected:
    void SetUp() override
    {
        ShaderGpuTest::SetUp();
        (void)Manager().AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    }
};

TEST_P(BuiltinProgramPipelinesTest, TheProgramLoadsWithItsLayoutAndGetsAGraphicsPipeline)
{
    const ProgramNeeds& needs = GetParam();
    LogRecorder log;
    OffscreenRenderer renderer(Device(), Manager());
    ASSERT_TRUE(renderer.IsValid());

    const ProgramHandle handle = Manager().GetProgram(needs.program);
    const ShaderProgram* program = Manager().FindProgram(handle);

    ASSERT_NE(program, nullptr);
    std::vector<VkDescriptorType> bindings;
    if(!program->GetBindings().empty())
    {
        EXPECT_EQ(program->GetBindings().size(), 1u) << "only set 0";
        for(const VkDescriptorSetLayoutBinding& binding : program->GetBindings()[0])
        {
            EXPECT_EQ(binding.binding, uint32_t(bindings.size())) << "bindings from 0 without gaps";
            bindings.push_back(binding.descriptorType);
        }
    }
    EXPECT_EQ(bindings, needs.bindings);
    const uint32_t pushConstantBytes =
        program->GetPushConstantRanges().empty() ? 0 : program->GetPushConstantRanges()[0].size;
    EXPECT_EQ(pushConstantBytes, needs.pushConstantBytes);

    RenderState state;
    state.primitiveTopology = needs.topology;
    const std::unique_ptr<VulkanPipeline> pipeline =
        renderer.CreatePipeline(*program, needs.streams, state, needs.constants);

    ASSERT_NE(pipeline, nullptr);
    EXPECT_NE(pipeline->GetHandle(), VK_NULL_HANDLE);
    EXPECT_NE(pipeline->GetLayout(), VK_NULL_HANDLE);
    EXPECT_EQ(LinesOfLevel(log, "ERRR"), std::vector<std::string>{});
    EXPECT_EQ(LinesOfLevel(log, "WARN"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Builtin, BuiltinProgramPipelinesTest, ::testing::ValuesIn(kBuiltinPrograms),
                         [](const ::testing::TestParamInfo<ProgramNeeds>& testInfo)
                         { return std::string(testInfo.param.program); });

} // namespace
} // namespace orle
