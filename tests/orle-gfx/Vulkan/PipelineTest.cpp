/*
 * Checks how VulkanGraphicsPipelineBuilder turns RenderState, vertex stream formats, shaders and
 * specialization constants into Vulkan create-info structures, and how VulkanPipelineCache loads,
 * saves and reloads its file. The fixture runs on a shimmed device whose vkGetPipelineCacheData
 * goes through MaybeEmptyPipelineCacheData, so a test can make the driver report zero bytes by
 * setting g_emptyCacheData. SetUp gives each test a fresh temporary folder for the cache file, and
 * TearDown deletes it. Builder tests read the structures back through the builder's getters, and
 * the cache tests follow the log lines the cache writes.
 */
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include "Shaders/PipelineTest_frag.h"
#include "Shaders/PipelineTest_vert.h"
#include "Vulkan/VulkanGraphicsPipelineBuilder.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanPipelineCache.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanShaderModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace orle::vulkan_test
{
namespace
{

// While set, the driver is said to hold no cache data.
std::atomic<bool> g_emptyCacheData{false};

// While g_emptyCacheData is set, reports a size of zero and success without touching data.
// Otherwise it passes the call to the next vkGetPipelineCacheData the shim holds, so the real
// driver answers.
VKAPI_ATTR VkResult VKAPI_CALL MaybeEmptyPipelineCacheData(VkDevice device, VkPipelineCache cache, size_t* size,
                                                           void* data)
{
    if(g_emptyCacheData)
    {
        *size = 0;
        return VK_SUCCESS;
    }
    return VulkanShim::Current().Next<PFN_vkGetPipelineCacheData>("vkGetPipelineCacheData")(device, cache, size, data);
}

class PipelineTest : public ShimmedVulkanTest<PipelineTest>
{
public:
    static void ConfigureShim(VulkanShim& shim)
    {
        // Replaces the shim's entry for vkGetPipelineCacheData with MaybeEmptyPipelineCacheData,
        // cast to the generic function pointer type the shim stores.
        shim.Override("vkGetPipelineCacheData", reinterpret_cast<PFN_vkVoidFunction>(&MaybeEmptyPipelineCacheData));
    }

protected:
    void SetUp() override
    {
        ShimmedVulkanTest::SetUp();
        // The flag is global and the zero-byte cache test leaves it set, so it is cleared before
        // each test.
        g_emptyCacheData = false;
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a writable
        // array; it returns null when no folder could be made.
        char pattern[] = "/tmp/orle-pipeline-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps cleanup from throwing, and a failed removal is ignored.
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The cache file lives inside the test's own folder, so two runs never share one.
    [[nodiscard]] String CachePath() const { return String(m_folder + "/PipelineCache.bin"); }

    std::string m_folder;
};

TEST_F(PipelineTest, TheRenderStateMapsOntoVulkansFixedFunctionState)
{
    RenderState state;
    // A clockwise cull mode is expected to cull front faces with the front face set to clockwise.
    state.cullMode = CullMode::CLOCKWISE;
    state.fillMode = FillMode::WIREFRAME;
    state.depthTestFunc = DepthTestFunc::LEQUAL;
    // Value 0 of StencilTestFunc is expected to become VK_COMPARE_OP_NEVER, while value 0 of
    // DepthTestFunc further down becomes VK_COMPARE_OP_ALWAYS.
    state.stencilTestFunc = StencilTestFunc(0);
    state.stencilFailOp = StencilOp::DECREMENT_AND_WRAP;
    state.blendEnabled = true;
    state.sourceColorFactor = BlendFactor::OUR_ALPHA;
    state.targetColorFactor = BlendFactor::OUR_ALPHA_INVERSE;
    // THEIR_COLOR is expected as VK_BLEND_FACTOR_DST_COLOR on the source side but as
    // VK_BLEND_FACTOR_SRC_COLOR on the target side, so the factor the builder picks depends on
    // which side it fills.
    state.sourceAlphaFactor = BlendFactor::THEIR_COLOR;
    state.targetAlphaFactor = BlendFactor::THEIR_COLOR;
    state.alphaBlendEquation = BlendEquation::MAX;
    // Clearing colorWriteMask1 is expected to drop only the green bit from the write mask.
    state.colorWriteMask1 = false;
    VulkanGraphicsPipelineBuilder builder(Device());
    // The second argument is the number of color attachments, and each attachment gets a blend
    // state.
    builder.SetRenderState(state, 3);

    const VkPipelineRasterizationStateCreateInfo& rasterization = builder.GetRasterizationState();
    EXPECT_EQ(rasterization.cullMode, VkCullModeFlags(VK_CULL_MODE_FRONT_BIT));
    EXPECT_EQ(rasterization.frontFace, VK_FRONT_FACE_CLOCKWISE);
    EXPECT_EQ(rasterization.polygonMode, VK_POLYGON_MODE_LINE);
    EXPECT_EQ(rasterization.lineWidth, 1.0f);
    const VkPipelineDepthStencilStateCreateInfo& depthStencil = builder.GetDepthStencilState();
    EXPECT_EQ(depthStencil.depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_EQ(depthStencil.front.compareOp, VK_COMPARE_OP_NEVER);
    // The stencil fail operation is checked on the back face.
    EXPECT_EQ(depthStencil.back.failOp, VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(builder.GetInputAssemblyState().topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);

    ASSERT_EQ(builder.GetBlendAttachmentCount(), 3u);
    const VkPipelineColorBlendAttachmentState& blend = builder.GetBlendAttachment(0);
    EXPECT_EQ(blend.blendEnable, VK_TRUE);
    EXPECT_EQ(blend.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
    EXPECT_EQ(blend.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA);
    EXPECT_EQ(blend.srcAlphaBlendFactor, VK_BLEND_FACTOR_DST_COLOR);
    EXPECT_EQ(blend.dstAlphaBlendFactor, VK_BLEND_FACTOR_SRC_COLOR);
    EXPECT_EQ(blend.alphaBlendOp, VK_BLEND_OP_MAX);
    EXPECT_EQ(blend.colorWriteMask,
              VkColorComponentFlags(VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT));
    // Attachments 1 and 2 must match attachment 0 byte for byte, so the same blend state is used
    // for each attachment.
    for(uint32_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(std::memcmp(&builder.GetBlendAttachment(i), &blend, sizeof(blend)), 0) << i;
    }
    // LEQUAL is also the default, so the explicit LEQUAL above could pass without being applied.
    // The second builder sets value 0 to show that the depth function really is mapped.
    const RenderState depthDefault;
    EXPECT_EQ(depthDefault.depthTestFunc, DepthTestFunc::LEQUAL);
    VulkanGraphicsPipelineBuilder alwaysBuilder(Device());
    RenderState always;
    always.depthTestFunc = DepthTestFunc(0);
    alwaysBuilder.SetRenderState(always, 1);
    EXPECT_EQ(alwaysBuilder.GetDepthStencilState().depthCompareOp, VK_COMPARE_OP_ALWAYS);
}

TEST_F(PipelineTest, VertexStreamsBecomeBindingsAndAttributesAndEmptyStreamsAreSkipped)
{
    VulkanGraphicsPipelineBuilder builder(Device());
    // This stream sets no stride. It is the one the builder warns about and skips, which leaves
    // binding 0 unused.
    VertexStreamFormat empty;
    empty.attributes = {{0, VertexAttributeType::FLOAT1, 4}};
    VertexStreamFormat vertices;
    vertices.stride = 20;
    vertices.attributes = {{0, VertexAttributeType::FLOAT3, 12}, {1, VertexAttributeType::FLOAT2, 8}};
    VertexStreamFormat instances;
    instances.isPerInstance = true;
    instances.stride = 8;
    // Worked offsets: in the vertex stream, location 1 follows the 12-byte location 0 at offset
    // 12. In this stream, location 5 follows the 4-byte location 4, which has an undefined format,
    // at offset 4.
    instances.attributes = {{4, vk::Format::eUndefined, 4}, {5, vk::Format::eR32Uint, 4}};
    LogRecorder log;

    builder.AddVertexStream(empty);
    builder.AddVertexStream(vertices);
    builder.AddVertexStream(instances);
    EXPECT_TRUE(HasLine(log, "WARN",
                        "Tried to add vertex stream with empty vertices to Pipeline. This stream is will be skipped."));
    // Buffers are bound by stream index, so the skipped stream's binding stays unused.
    const auto& bindings = builder.GetVertexBindings();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].binding, 1u);
    EXPECT_EQ(bindings[0].stride, 20u);
    EXPECT_EQ(bindings[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
    EXPECT_EQ(bindings[1].binding, 2u);
    EXPECT_EQ(bindings[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    // One attribute description, in the form the test expects to read back.
    struct Expected
    {
        uint32_t location;
        uint32_t binding;
        VkFormat format;
        uint32_t offset;
    };
    // An attribute without a format gets no description, but its size still counts for those after it.
    const Expected expected[] = {
        {0, 1, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 1, VK_FORMAT_R32G32_SFLOAT, 12}, {5, 2, VK_FORMAT_R32_UINT, 4}};
    const auto& attributes = builder.GetVertexAttributes();
    ASSERT_EQ(attributes.size(), std::size(expected));
    for(size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(attributes[i].location, expected[i].location) << i;
        EXPECT_EQ(attributes[i].binding, expected[i].binding) << i;
        EXPECT_EQ(attributes[i].format, expected[i].format) << i;
        EXPECT_EQ(attributes[i].offset, expected[i].offset) << i;
    }
}

TEST_F(PipelineTest, ConstantsArePackedFourBytesEachIntoOneBlockEveryStageShares)
{
    std::unique_ptr<VulkanShaderModule> vertex =
        VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_VERTEX_BIT, k_PipelineTest_vert);
    std::unique_ptr<VulkanShaderModule> fragment =
        VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_FRAGMENT_BIT, k_PipelineTest_frag);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    VulkanGraphicsPipelineBuilder builder(Device());
    ASSERT_TRUE(builder.SetShader(VK_SHADER_STAGE_VERTEX_BIT, vertex->GetHandle()));
    SpecializationConstants constants;
    // Each value takes four bytes in entry order: id 0 at offset 0, id 1 at 4 and id 2 at 8,
    // twelve bytes in all. The bool also takes four bytes.
    constants.constants = {{0, true}, {1, int32_t(-1)}, {2, 0.5f}};
    // Constants are set after the vertex shader and before the fragment shader, yet both stages
    // point at one shared specialization info, so this call order does not split them.
    builder.SetSpecializationConstants(constants);
    ASSERT_TRUE(builder.SetShader(VK_SHADER_STAGE_FRAGMENT_BIT, fragment->GetHandle()));

    const auto& entries = builder.GetSpecializationEntries();
    ASSERT_EQ(entries.size(), 3u);
    for(uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(entries[i].constantID, i);
        EXPECT_EQ(entries[i].offset, 4 * i);
        EXPECT_EQ(entries[i].size, 4u);
    }
    // Twelve bytes: the three constants back to back, in the order they were given.
    const std::vector<uint8_t> expected = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(builder.GetSpecializationData(), expected);
    ASSERT_EQ(builder.GetStages().size(), 2u);
    EXPECT_NE(builder.GetStages()[0].pSpecializationInfo, nullptr);
    EXPECT_EQ(builder.GetStages()[0].pSpecializationInfo, builder.GetStages()[1].pSpecializationInfo);
    // The fragment stage's entry point is expected to be named main.
    EXPECT_STREQ(builder.GetStages()[1].pName, "main");
}

TEST_F(PipelineTest, ASecondShaderForAStageIsRefusedAndTheCreationFails)
{
    std::unique_ptr<VulkanShaderModule> vertex =
        VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_VERTEX_BIT, k_PipelineTest_vert);
    ASSERT_NE(vertex, nullptr);
    // The render pass exists only so that Create can be called; it has one single-sample color
    // attachment.
    std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(
        Device(),
        {VK_SAMPLE_COUNT_1_BIT,
         {{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal, vk::AttachmentLoadOp::eClear}},
         std::nullopt});
    ASSERT_NE(renderPass, nullptr);
    VulkanGraphicsPipelineBuilder builder(Device());
    LogRecorder log;

    EXPECT_TRUE(builder.SetShader(VK_SHADER_STAGE_VERTEX_BIT, vertex->GetHandle()));
    // The refused second call marks the builder as failed, so Create below returns null and logs
    // an error instead of building.
    EXPECT_FALSE(builder.SetShader(VK_SHADER_STAGE_VERTEX_BIT, vertex->GetHandle()));
    EXPECT_EQ(builder.Create(*renderPass, nullptr), nullptr);
    EXPECT_TRUE(HasLine(log, "WARN", "Cannot replace pipeline shader, shader for stage was already set"));
    EXPECT_TRUE(HasLine(log, "ERRR", "Cannot create graphics pipeline, there was an error setting a shader."));
}

TEST_F(PipelineTest, APipelineIsCreatedThroughTheCacheWhichCarriesItsDataToTheNextRun)
{
    const String path = CachePath();
    LogRecorder log;
    // The fresh folder holds no cache file yet, so Create warns and starts empty but still
    // succeeds.
    std::unique_ptr<VulkanPipelineCache> cache = VulkanPipelineCache::Create(Device(), path);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(HasLine(log, "WARN",
                        "Cache file doesn't exist, no information will be loaded. (This is expected on "
                        "first run or driver/gpu change)"));
    EXPECT_TRUE(HasLine(log, "INFO", "VulkanPipelineCache creation successful."));

    std::unique_ptr<VulkanShaderModule> vertex =
        VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_VERTEX_BIT, k_PipelineTest_vert);
    std::unique_ptr<VulkanShaderModule> fragment =
        VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_FRAGMENT_BIT, k_PipelineTest_frag);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    // Four samples here. SetSampleCount below is given the same count, so the pipeline matches the
    // render pass.
    const RenderPassLayout layout{
        VK_SAMPLE_COUNT_4_BIT,
        {{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal, vk::AttachmentLoadOp::eClear}},
        std::nullopt};
    std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(Device(), layout);
    ASSERT_NE(renderPass, nullptr);
    VulkanGraphicsPipelineBuilder builder(Device());
    // One specialization constant: id 0 with the float 2.0.
    builder.SetSpecializationConstants({{{0, 2.0f}}});
    ASSERT_TRUE(builder.SetShader(VK_SHADER_STAGE_VERTEX_BIT, vertex->GetHandle()));
    ASSERT_TRUE(builder.SetShader(VK_SHADER_STAGE_FRAGMENT_BIT, fragment->GetHandle()));
    VertexStreamFormat stream;
    stream.stride = 20;
    stream.attributes = {{0, VertexAttributeType::FLOAT3, 12}, {1, VertexAttributeType::FLOAT2, 8}};
    builder.AddVertexStream(stream);
    RenderState state;
    state.blendEnabled = true;
    state.sourceColorFactor = BlendFactor::OUR_ALPHA;
    state.targetColorFactor = BlendFactor::OUR_ALPHA_INVERSE;
    builder.SetRenderState(state, 1);
    builder.SetSampleCount(layout.numMultiSamples);

    // Building through the cache puts the pipeline's data into it, and Save then writes that data
    // out.
    std::unique_ptr<VulkanPipeline> pipeline = builder.Create(*renderPass, cache.get());
    ASSERT_NE(pipeline, nullptr);
    EXPECT_NE(pipeline->GetHandle(), VkPipeline(VK_NULL_HANDLE));
    EXPECT_NE(pipeline->GetLayout(), VkPipelineLayout(VK_NULL_HANDLE));
    EXPECT_EQ(pipeline->GetBindPoint(), VK_PIPELINE_BIND_POINT_GRAPHICS);

    // Save asks the driver for its cache data through the shim, which forwards the call because
    // g_emptyCacheData is false.
    ASSERT_TRUE(cache->Save());
    const std::optional<std::vector<uint8_t>> saved = File(path).ReadAllBytes();
    ASSERT_TRUE(saved.has_value());
    // The driver's own header comes first: its length (32 bytes for version one) and version.
    ASSERT_GE(saved->size(), 32u);
    uint32_t headerLength = 0;
    // The first four bytes hold the header length. memcpy reads them without depending on the
    // alignment of the byte buffer.
    std::memcpy(&headerLength, saved->data(), sizeof(headerLength));
    EXPECT_EQ(headerLength, 32u);
    // The logged byte count equals the file's size, so the file holds exactly the data reported as
    // saved.
    EXPECT_TRUE(HasLine(log, "INFO", "Successfully saved " + std::to_string(saved->size()) + " bytes of cached data."));

    log.Clear();
    // Reloading the file just written must raise no warning, unlike the first Create, which warned
    // that the file was missing.
    std::unique_ptr<VulkanPipelineCache> reloaded = VulkanPipelineCache::Create(Device(), path);
    EXPECT_NE(reloaded, nullptr);
    EXPECT_EQ(CountLines(log, "WARN"), 0u);
}

TEST_F(PipelineTest, AnEmptyOrZeroByteCacheFileGivesAnEmptyCacheAndSavingNothingRemovesTheFile)
{
    const String path = CachePath();
    // Unlike a missing file, a zero-byte file gives no warning on Create.
    ASSERT_TRUE(File(path).WriteAllBytes("", 0));
    LogRecorder log;
    std::unique_ptr<VulkanPipelineCache> cache = VulkanPipelineCache::Create(Device(), path);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(CountLines(log, "WARN"), 0u);

    // From here on the driver reports zero bytes, so Save has nothing to write. It still returns
    // true and removes the existing file rather than leaving an empty one.
    g_emptyCacheData = true;
    EXPECT_TRUE(cache->Save());
    EXPECT_FALSE(File(path).Exists());
    EXPECT_TRUE(HasLine(log, "INFO", "No cached data is available, nothing to save."));
}

} // namespace
} // namespace orle::vulkan_test
