#include "FrameGraph/PipelinePreloadConfiguration.h"

#include "FrameGraph/GraphicsPipelineKey.h"
#include "GoldenFiles.h"
#include "Vulkan/VulkanVersion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using framegraph_test::kGoldenDeviceUUID;
using framegraph_test::kGoldenDriverUUID;
using framegraph_test::ReadGoldenFile;

struct NamedKey
{
    std::string programName;
    GraphicsPipelineKey key;
};

// What ORLE_FILL_TRIANGLES draws with in a pass without attachments: positions only, the default state.
GraphicsPipelineKey MakeDefaultStateKey()
{
    const VertexStreamFormat positions{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};
    return GraphicsPipelineKey(RenderPassLayout(), ProgramHandle(1), SpecializationConstants(), {&positions, 1},
                               RenderState());
}

// Everything a pipeline can carry: a multisampled layout with two colour attachments and a depth attachment that
// sets only its format, constants of the three kinds (one with id 0), two streams with an attribute type and an
// explicit format, and a blended, biased, stencilled state.
GraphicsPipelineKey MakeFullKey()
{
    RenderPassLayout layout;
    layout.numMultiSamples = 4;
    layout.colorAttachments = {
        {vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear},
        {vk::Format::eR16G16B16A16Sfloat, vk::ImageLayout::eShaderReadOnlyOptimal, vk::AttachmentLoadOp::eLoad}};
    layout.depthStencilAttachment =
        AttachmentLayout{vk::Format::eD32Sfloat, vk::ImageLayout::eUndefined, vk::AttachmentLoadOp::eDontCare};
    SpecializationConstants constants;
    constants.constants = {{0, true}, {3, int32_t(-42)}, {7, 0.1f}};
    const VertexStreamFormat streams[] = {
        {false, {{0, VertexAttributeType::FLOAT2, 8}, {1, VertexAttributeType::FLOAT4, 16}}, 24},
        {true, {{2, vk::Format::eR8G8B8A8Unorm, 4}}, 4},
    };
    RenderState state;
    state.primitiveTopology = PrimitiveTopology::TRIANGLE_STRIP;
    state.cullMode = CullMode::COUNTER_CLOCKWISE;
    state.depthBiasEnabled = true;
    state.constantDepthBias = 0.25f;
    state.blendEnabled = true;
    state.sourceColorFactor = BlendFactor::OUR_ALPHA;
    state.targetColorFactor = BlendFactor::OUR_ALPHA_INVERSE;
    state.colorWriteMask3 = false;
    state.depthTestEnabled = true;
    state.depthTestFunc = DepthTestFunc::LESS;
    state.stencilTestEnabled = true;
    state.stencilPassOp = StencilOp::REPLACE;
    state.stencilWriteMask = 255;
    state.stencilReference = 1;
    return GraphicsPipelineKey(layout, ProgramHandle(2), constants, streams, state);
}

TEST(PipelinePreloadConfigurationTest, TheDocumentMatchesItsGoldenFile)
{
    struct Case
    {
        const char* goldenFile;
        std::optional<Version> applicationVersion;
        std::vector<NamedKey> pipelines;
    };
    const Case cases[] = {
        // Only the root with the GPU's identity and the engine's version.
        {"EmptyConfiguration.xml", std::nullopt, {}},
        {"EmptyConfigurationWithApplication.xml", Version{3, 1, 4, Version::BETA}, {}},
        // The name and one stream; the default layout, no constants and the default state write nothing.
        {"DefaultStatePipeline.xml", std::nullopt, {{"ORLE_FILL_TRIANGLES", MakeDefaultStateKey()}}},
        // Every child in its place, and a pipeline whose program has an empty name, which loses its "programID".
        {"FullPipelines.xml", std::nullopt, {{"Activity<Channels>", MakeFullKey()}, {"", MakeDefaultStateKey()}}},
    };

    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.goldenFile);
        PipelinePreloadConfiguration configuration(kGoldenDeviceUUID, kGoldenDriverUUID, EngineVersion,
                                                   c.applicationVersion);
        for(const NamedKey& pipeline : c.pipelines)
        {
            configuration.AddGraphicsPipeline(pipeline.programName, pipeline.key);
        }

        EXPECT_EQ(configuration.ToText(), ReadGoldenFile(c.goldenFile));
    }
}

} // namespace
} // namespace orle
