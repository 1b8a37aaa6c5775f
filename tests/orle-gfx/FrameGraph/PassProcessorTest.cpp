/*
 * Runs the real frame graph on a GPU test engine whose Vulkan calls pass through a shim, and
 * checks the graphics pass processor. It covers drawing, attachment clears, pipeline set-up and
 * its failures, viewport scopes, vertex-buffer binding, and uniform binding with its logged
 * errors. Shim overrides note viewports, vertex offsets, descriptor writes and descriptor-set
 * binds into one mutex-guarded global, then forward each call. Graphics pipeline creation can be
 * made to fail a set number of times. Each test renders one frame through RenderFrame: a clearing
 * pass, then a pass that runs the test's lambda on the processor. Results are captured into locals
 * and checked after the frame, often against pixels read back from the 256 × 256 offscreen output.
 */
#include "FrameGraphGpuTestSupport.h"

#include "Core/Logger.h"
#include "Engine/BufferManager.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/OutputSetup.h"
#include "Engine/ReferencedHandles.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/UniformBindings.h"
#include "FrameGraph/ViewportScope.h"
#include "Shaders/ShaderBinEmbedded.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Support/PipelineManagerDouble.h"
#include "Support/PngFile.h"
#include "Support/VulkanShim.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanPipeline.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using vulkan_test::VulkanShim;

using Colour = std::array<float, 4>;

// Width and height of the output. The push-constant transform, the covering triangle and the
// read-back size all derive from it.
constexpr uint32_t kSize = 256;
// Prefix carried by every BindUniforms error; the refusal test prepends it to each expected
// message.
constexpr const char* kBindUniforms = "orle::PassProcessor::BindUniforms: ";

// The one stream the fill programs read: positions of two floats, in pixels.
const VertexStreamFormat kPositions{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};

// --- What the driver is asked to record, through the shim ------------------------------------------------------

// Captureless stand-ins for the recording calls the processor makes, which note their arguments and pass the call
// on; and a countdown of graphics pipelines the driver refuses.
struct Recorded
{
    // Every viewport passed to vkCmdSetViewport, flattened in call order.
    std::vector<VkViewport> viewports;
    // One entry per vkCmdBindVertexBuffers call, holding that call's offsets.
    std::vector<std::vector<VkDeviceSize>> vertexOffsets;
    // dstBinding of each descriptor write, in write order; descriptor copies are not noted.
    std::vector<uint32_t> writtenBindings;
    // Counts vkCmdBindDescriptorSets calls, not the sets they bind.
    uint32_t descriptorSetBinds = 0;
};
// Guards g_recorded, which the overrides fill and TakeRecorded empties.
std::mutex g_recordedLock;
Recorded g_recorded;
// While positive, each vkCreateGraphicsPipelines call fails and lowers it by one.
std::atomic<int> g_pipelineFailures{0};

// Returns what was noted since the previous call. Tests discard one result with (void) to open a
// clean window before the calls they measure.
Recorded TakeRecorded()
{
    std::lock_guard<std::mutex> guard(g_recordedLock);
    Recorded recorded = std::move(g_recorded);
    // Reset explicitly, since the state of a moved-from vector is not guaranteed to be empty.
    g_recorded = {};
    return recorded;
}

VKAPI_ATTR void VKAPI_CALL RecordingSetViewport(VkCommandBuffer commandBuffer, uint32_t first, uint32_t count,
                                                const VkViewport* viewports)
{
    {
        std::lock_guard<std::mutex> guard(g_recordedLock);
        g_recorded.viewports.insert(g_recorded.viewports.end(), viewports, viewports + count);
    }
    // Called after the lock is released; it passes the call on, so the command buffer still gets
    // its viewport and the frame renders.
    VulkanShim::Current().Next<PFN_vkCmdSetViewport>("vkCmdSetViewport")(commandBuffer, first, count, viewports);
}

VKAPI_ATTR void VKAPI_CALL RecordingBindVertexBuffers(VkCommandBuffer commandBuffer, uint32_t first, uint32_t count,
                                                      const VkBuffer* buffers, const VkDeviceSize* offsets)
{
    {
        std::lock_guard<std::mutex> guard(g_recordedLock);
        // Copies `count` offsets, so binding three streams notes one vector of three values.
        g_recorded.vertexOffsets.emplace_back(offsets, offsets + count);
    }
    VulkanShim::Current().Next<PFN_vkCmdBindVertexBuffers>("vkCmdBindVertexBuffers")(commandBuffer, first, count,
                                                                                     buffers, offsets);
}

VKAPI_ATTR void VKAPI_CALL RecordingBindDescriptorSets(VkCommandBuffer commandBuffer, VkPipelineBindPoint bindPoint,
                                                       VkPipelineLayout layout, uint32_t firstSet, uint32_t count,
                                                       const VkDescriptorSet* sets, uint32_t dynamicCount,
                                                       const uint32_t* dynamicOffsets)
{
    {
        std::lock_guard<std::mutex> guard(g_recordedLock);
        ++g_recorded.descriptorSetBinds;
    }
    VulkanShim::Current().Next<PFN_vkCmdBindDescriptorSets>("vkCmdBindDescriptorSets")(
        commandBuffer, bindPoint, layout, firstSet, count, sets, dynamicCount, dynamicOffsets);
}

VKAPI_ATTR void VKAPI_CALL RecordingUpdateDescriptorSets(VkDevice device, uint32_t writeCount,
                                                         const VkWriteDescriptorSet* writes, uint32_t copyCount,
                                                         const VkCopyDescriptorSet* copies)
{
    {
        std::lock_guard<std::mutex> guard(g_recordedLock);
        // One entry per write: a call that writes bindings 0 and 2 adds 0 and then 2.
        for(uint32_t write = 0; write < writeCount; ++write)
        {
            g_recorded.writtenBindings.push_back(writes[write].dstBinding);
        }
    }
    VulkanShim::Current().Next<PFN_vkUpdateDescriptorSets>("vkUpdateDescriptorSets")(device, writeCount, writes,
                                                                                     copyCount, copies);
}

VKAPI_ATTR VkResult VKAPI_CALL FailingCreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                              const VkGraphicsPipelineCreateInfo* infos,
                                                              const VkAllocationCallbacks* allocator,
                                                              VkPipeline* pipelines)
{
    // With the countdown at zero, the call goes straight to the next layer.
    if(g_pipelineFailures.load() > 0)
    {
        --g_pipelineFailures;
        for(uint32_t index = 0; index < count; ++index)
        {
            // Every requested pipeline is set to null before the error returns, so no caller can
            // see a stale handle.
            pipelines[index] = VK_NULL_HANDLE;
        }
        // A failure result that the pipeline layer has to report instead of binding anything.
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkCreateGraphicsPipelines>("vkCreateGraphicsPipelines")(
        device, cache, count, infos, allocator, pipelines);
}

// --- The test programs --------------------------------------------------------------------------------------------

constexpr uint32_t kVertexStage = VK_SHADER_STAGE_VERTEX_BIT;
// Stage bit for the fragment modules added in MakeTestBin.
constexpr uint32_t kFragmentStage = VK_SHADER_STAGE_FRAGMENT_BIT;

// Positions in pixels, moved to device coordinates by the transform at the start of the push constants (the layout
// of the built-in fill programs).
const char* const kPositionsVert = "layout(push_constant, std430) uniform PushConstants { mat4 transform; };\n"
                                   "layout(location = 0) in vec2 aPosition;\n"
                                   "void main() { gl_Position = transform * vec4(aPosition, 0.0, 1.0); }\n";

// Two uniform blocks at binding numbers 0 and 2 of set 0: number 1 is left out, so binding 2 stands second in the
// program's list.
const char* const kSparseFrag = "layout(set = 0, binding = 0) uniform First { vec4 colour; } first;\n"
                                "layout(set = 0, binding = 2) uniform Third { vec4 colour; } third;\n"
                                "layout(location = 0) out vec4 fragColor;\n"
                                "void main() { fragColor = first.colour + third.colour; }\n";

// Each set holds one block at binding 0, so a complete table needs entries in both set 0 and set
// 1.
const char* const kTwoSetsFrag = "layout(set = 0, binding = 0) uniform First { vec4 colour; } first;\n"
                                 "layout(set = 1, binding = 0) uniform Second { vec4 colour; } second;\n"
                                 "layout(location = 0) out vec4 fragColor;\n"
                                 "void main() { fragColor = first.colour + second.colour; }\n";

// One binding of each kind a draw of the viewer may fill, except storage images and acceleration structures.
const char* const kKindsFrag =
    "layout(set = 0, binding = 0) uniform sampler2D combined;\n"
    "layout(set = 0, binding = 1) uniform texture2D separateImage;\n"
    "layout(set = 0, binding = 2) uniform Block { vec4 value; } block;\n"
    "layout(set = 0, binding = 3) readonly buffer Storage { vec4 value; } storage;\n"
    "layout(set = 0, binding = 4) uniform sampler separateSampler;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    fragColor = texture(combined, vec2(0.5)) * block.value +\n"
    "                texture(sampler2D(separateImage, separateSampler), vec2(0.5)) * storage.value;\n"
    "}\n";

// A storage image, the one kind that kKindsFrag leaves out, tested on its own.
const char* const kStorageImageFrag = "layout(set = 0, binding = 0, rgba8) uniform readonly image2D source;\n"
                                      "layout(location = 0) out vec4 fragColor;\n"
                                      "void main() { fragColor = imageLoad(source, ivec2(0)); }\n";

// A runtime-sized last binding, which the device's variable descriptor counts give at most 512 descriptors.
const char* const kVariableFrag =
    "#extension GL_EXT_nonuniform_qualifier : require\n"
    "layout(set = 0, binding = 0) uniform Selection { vec4 tint; int index; } selection;\n"
    "layout(set = 0, binding = 1) uniform sampler2D textures[];\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() { fragColor = selection.tint * texture(textures[selection.index], vec2(0.5)); }\n";

// Program names under which MakeTestBin registers the test programs, each linked as "<name>.frag".
constexpr const char* kSparse = "TEST_SPARSE";
constexpr const char* kTwoSets = "TEST_TWO_SETS";
constexpr const char* kKinds = "TEST_KINDS";
constexpr const char* kStorageImage = "TEST_STORAGE_IMAGE";
constexpr const char* kVariable = "TEST_VARIABLE";
// The built-in fill program from the engine's own shader bin, which reads the same positions
// stream.
constexpr const char* kFill = "ORLE_FILL_TRIANGLES";

// Builds a bin holding one shared vertex module and, for each test program, a fragment module and
// a program linking the two. EXPECT reports a module that fails to add, but the bin is still
// returned.
std::unique_ptr<ShaderBin> MakeTestBin()
{
    auto bin = std::make_unique<ShaderBinEmbedded>();
    const std::vector<std::pair<const char*, const char*>> fragments = {
        {kSparse, kSparseFrag},     {kTwoSets, kTwoSetsFrag}, {kKinds, kKindsFrag}, {kStorageImage, kStorageImageFrag},
        {kVariable, kVariableFrag},
    };
    EXPECT_TRUE(bin->AddModule("Positions.vert", kVertexStage, std::string(kPositionsVert)));
    for(const auto& [name, text] : fragments)
    {
        EXPECT_TRUE(bin->AddModule(std::string(name) + ".frag", kFragmentStage, std::string(text)));
        EXPECT_TRUE(bin->AddProgram(name, {"Positions.vert", std::string(name) + ".frag"}));
    }
    return bin;
}

// What the variable-count program needs of the device beyond the engine's own.
void AddVariableCountRequirements(VulkanDeviceRequirements& requirements)
{
    vk::PhysicalDeviceVulkan12Features features;
    features.descriptorBindingVariableDescriptorCount = VK_TRUE;
    features.runtimeDescriptorArray = VK_TRUE;
    // Adds variable descriptor counts and runtime descriptor arrays on top of the engine's own
    // requirements, for the kVariable program.
    requirements.AddRequiredFeatureStruct(features);
}

// --- Drawing ------------------------------------------------------------------------------------------------------

// The push constants of the fill programs: the transform from pixels of a kSize x kSize output to device
// coordinates (column-major, as GLSL reads it), then the colour.
struct FillConstants
{
    // Scales x and y by 2 / 256 and translates by -1. Pixel 0 maps to -1, pixel 128 to 0 and pixel
    // 256 to +1. The last four values form the translation column.
    std::array<float, 16> transform{2.0f / kSize, 0.0f, 0.0f, 0.0f, 0.0f,  2.0f / kSize, 0.0f, 0.0f,
                                    0.0f,         0.0f, 1.0f, 0.0f, -1.0f, -1.0f,        0.0f, 1.0f};
    // Follows the 64-byte matrix, so the struct is 80 bytes in all.
    Colour colour{};
};

// Three corners in pixels.
using Triangle = std::array<float, 6>;
// A triangle over the whole output.
constexpr Triangle kCovering{0.0f, 0.0f, 2.0f * kSize, 0.0f, 0.0f, 2.0f * kSize};

// Copies the six floats into this frame's transient memory. An invalid allocation is returned
// uncopied, and binding it then fails.
[[nodiscard]] SoftAllocation StreamTriangle(PassProcessorGfx& processor, const Triangle& corners)
{
    const SoftAllocation vertices = processor.GetTransientAllocator().AllocateSoftBuffer(sizeof(corners));
    if(vertices.IsValid())
    {
        std::memcpy(vertices.address, corners.data(), sizeof(corners));
    }
    return vertices;
}

// Pushes the constants, as far as the bound program's block goes, and draws the three vertices.
void PushAndDraw(PassProcessorGfx& processor, const FillConstants& constants)
{
    const VulkanDispatch& dispatch = processor.GetCommandBuffer().GetDevice().GetDispatch();
    const VkCommandBuffer commandBuffer = processor.GetCommandBuffer().GetHandle();
    const std::vector<VkPushConstantRange>& ranges = processor.GetBoundProgram()->GetPushConstantRanges();
    // Pushes only as many bytes as the bound program's first push-constant range declares, capped
    // at the 80 bytes of FillConstants. When that block holds only the matrix, the colour is not
    // pushed.
    const uint32_t size = ranges.empty() ? 0 : std::min<uint32_t>(ranges[0].size, sizeof(constants));
    if(size > 0)
    {
        // Uses offset 0 and the layout of the pipeline bound by set-up, so this must follow a
        // successful pipeline set-up.
        dispatch.vkCmdPushConstants(commandBuffer, processor.GetBoundPipeline()->GetLayout(), VK_SHADER_STAGE_ALL, 0,
                                    size, &constants);
    }
    dispatch.vkCmdDraw(commandBuffer, 3, 1, 0, 0);
}

// A draw in the processor's order: pipeline, uniforms (when given), the streamed triangle, push constants, draw.
bool DrawTriangle(PassProcessorGfx& processor, std::string_view program, const Triangle& corners,
                  const FillConstants& constants, const UniformBindings* bindings = nullptr)
{
    // The pipeline comes first, since BindUniforms refuses to run before a successful set-up.
    if(!processor.SetupPipelineSingleStream(program, kPositions, RenderState()))
    {
        return false;
    }
    if(bindings != nullptr && !processor.BindUniforms(*bindings))
    {
        return false;
    }
    // An invalid triangle allocation makes the bind fail, and the draw is then skipped.
    if(!processor.BindStreamingVertexBuffer(StreamTriangle(processor, corners)))
    {
        return false;
    }
    PushAndDraw(processor, constants);
    return true;
}

// A range of this frame's streaming memory holding one vec4, aligned for a uniform block.
template <typename Value>
[[nodiscard]] SoftAllocation StreamUniform(PassProcessor& processor, const Value& value)
{
    // Sized and aligned for Value by the allocator; the value's bytes are copied in as they are.
    SoftAllocation data = processor.GetTransientAllocator().AllocateUniformData<Value>();
    std::memcpy(data.address, &value, sizeof(value));
    return data;
}

[[nodiscard]] SoftAllocation StreamStorage(PassProcessor& processor, const Colour& value)
{
    SoftAllocation data = processor.GetTransientAllocator().AllocateStorageData(sizeof(value));
    std::memcpy(data.address, &value, sizeof(value));
    return data;
}

// The error lines of the log, in order.
std::vector<std::string> Errors(const LogRecorder& log)
{
    // Keeps only the lines logged at level "ERRR", dropping warnings and info.
    std::vector<std::string> lines;
    for(const LoggedLine& line : log.GetLines())
    {
        if(line.level == "ERRR")
        {
            lines.push_back(line.text);
        }
    }
    return lines;
}

// With ORLE_TEST_IMAGE_DIR set, writes the pixels as "<name>.png" into that folder.
void SaveTestImage(const std::vector<uint8_t>& pixels, const std::string& name)
{
    // Streams the name into the failure message, so it is clear which image could not be saved.
    EXPECT_TRUE(image_test::SaveTestImage(name, kSize, kSize, pixels)) << name;
}

constexpr uint32_t Rgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    // Uses the read-back's own packing, so values compare directly with PixelAt.
    return OffscreenReadBack::PackRGBA8(red, green, blue, alpha);
}

// 0.2 and 0.6 of 255 are whole numbers, so these colours read back exactly.
constexpr Colour kClearColour{0.0f, 0.2f, 0.6f, 1.0f};
// 0.2 × 255 = 51 and 0.6 × 255 = 153.
constexpr uint32_t kClearPixel = Rgba(0, 51, 153, 255);
constexpr Colour kDrawColour{1.0f, 0.6f, 0.0f, 1.0f};
// 1.0 → 255, 0.6 → 153, 0.0 → 0.
constexpr uint32_t kDrawPixel = Rgba(255, 153, 0, 255);

// An engine with the real frame graph whose driver calls go through the shim (which notes the recording calls the
// processor makes), with the built-in programs and the test programs, and one 256 x 256 offscreen output. Each
// frame clears the output to kClearColour in its first pass; the test's drawing runs in a second pass's Render.
class PassProcessorTest : public FrameGraphGpuTest
{
protected:
    void SetUp() override
    {
        // Clears leftovers from an earlier test: a pending pipeline failure, or noted calls.
        g_pipelineFailures = 0;
        (void)TakeRecorded();
        // The overrides go in before the engine is created, so the engine's dispatch resolves
        // through them.
        m_shim = std::make_unique<VulkanShim>();
        m_shim->Override("vkCmdSetViewport", reinterpret_cast<PFN_vkVoidFunction>(&RecordingSetViewport));
        m_shim->Override("vkCmdBindVertexBuffers", reinterpret_cast<PFN_vkVoidFunction>(&RecordingBindVertexBuffers));
        m_shim->Override("vkCmdBindDescriptorSets", reinterpret_cast<PFN_vkVoidFunction>(&RecordingBindDescriptorSets));
        m_shim->Override("vkUpdateDescriptorSets",
                         reinterpret_cast<PFN_vkVoidFunction>(&RecordingUpdateDescriptorSets));
        m_shim->Override("vkCreateGraphicsPipelines",
                         reinterpret_cast<PFN_vkVoidFunction>(&FailingCreateGraphicsPipelines));
        engine_test::TestEngineOptions options;
        options.shim = m_shim.get();
        // Lets the device be created with the features kVariable needs.
        options.addDeviceRequirements = &AddVariableCountRequirements;
        CreateEngine(options);
        // Both the built-in bin and the test bin are added, so kFill and the test programs resolve
        // by name.
        ShaderManager& shaders = Shaders();
        (void)shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
        (void)shaders.AddShaderBin(MakeTestBin());
        // The only output, entry 0 of OutputSetup, which RenderFrame draws into.
        m_output = &AddOutput(kSize, kSize);
    }

    void TearDown() override
    {
        // The engine is torn down first, since its Vulkan calls still go through the shim.
        FrameGraphGpuTest::TearDown();
        // The shim is dropped only after the engine, which may still call through it while tearing
        // down.
        m_shim.reset();
    }

    // The cast assumes the engine's shader manager is a ShaderManager, as it is with the default
    // factories.
    [[nodiscard]] ShaderManager& Shaders() const { return static_cast<ShaderManager&>(*Engine().GetShaderManager()); }

    // One frame: the clearing pass, then a pass whose Render runs `render`. True when the frame was rendered and
    // `render` ran.
    bool RenderFrame(const std::function<void(PassProcessorGfx&)>& render)
    {
        // RunFrame may succeed without the second pass running, so the frame's result and this
        // flag are both required.
        bool rendered = false;
        const bool frame = RunFrame(
            [&](FrameGraphBuilder& builder, FrameData& frameData)
            {
                // Both passes use the same output image, the first clearing it and the second
                // loading it.
                const FrameGraphImageID output = frameData.Get<OutputSetup>()->entries[0].image;
                (void)builder.AddPass(std::make_unique<TestPass>(
                    UseImage(output, ClearColour(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]))));
                (void)builder.AddPass(std::make_unique<TestPass>(UseImage(output, std::nullopt),
                                                                 [&](PassProcessorGfx& processor)
                                                                 {
                                                                     rendered = true;
                                                                     render(processor);
                                                                 }));
            });
        return frame && rendered;
    }

    // On a failed read-back, returns an all-zero buffer of 256 × 256 × 4 bytes, so pixel checks
    // fail instead of indexing an empty vector.
    [[nodiscard]] std::vector<uint8_t> ReadPixels() const
    {
        std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(*m_output);
        EXPECT_TRUE(pixels.has_value());
        return pixels.value_or(std::vector<uint8_t>(size_t(kSize) * kSize * 4));
    }

    std::unique_ptr<VulkanShim> m_shim;
    GfxOutputOffscreen* m_output = nullptr;
};

// --- Drawing ------------------------------------------------------------------------------------------------------

TEST_F(PassProcessorTest, ATriangleDrawnThroughTheProcessorCoversItsPixelsAndLeavesTheClearColourAround)
{
    // A right triangle with its right angle at (32, 32) and its hypotenuse on x + y = 256.
    const Triangle corners{32.0f, 32.0f, 224.0f, 32.0f, 32.0f, 224.0f};
    FillConstants constants;
    constants.colour = kDrawColour;
    bool drawn = false;
    size_t programs = 0;
    size_t pages = 0;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            drawn = DrawTriangle(processor, kFill, corners, constants);
            // Captured during Render, while the processor is alive. One program is listed for the
            // single draw.
            programs = processor.GetReferencedHandles().GetPrograms().size();
            // The three vertices take one streaming page.
            pages = processor.GetReferencedHandles().GetSoftHandles().size();
        }));

    EXPECT_TRUE(drawn);
    EXPECT_EQ(programs, 1u);
    EXPECT_EQ(pages, 1u);
    const std::vector<uint8_t> pixels = ReadPixels();
    SaveTestImage(pixels, "PassProcessorTriangle");
    struct Point
    {
        uint32_t x;
        uint32_t y;
        uint32_t pixel;
    };
    // (33, 100) sits one pixel right of the vertical leg at x = 32, and (30, 100) two pixels left
    // of it.
    for(const Point& point : {Point{40, 40, kDrawPixel}, Point{120, 120, kDrawPixel}, Point{200, 40, kDrawPixel},
                              Point{40, 200, kDrawPixel}, Point{33, 100, kDrawPixel}, Point{10, 10, kClearPixel},
                              Point{30, 100, kClearPixel}, Point{130, 130, kClearPixel}, Point{200, 200, kClearPixel},
                              Point{250, 5, kClearPixel}, Point{5, 250, kClearPixel}})
    {
        EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, point.x, point.y), point.pixel)
            << "at (" << point.x << ", " << point.y << ")";
    }
}

// The width and height are a size from (0, 0), so 64 × 32 covers x 0 to 63 and y 0 to 31. The
// corner checks sit just inside and just past each edge.
TEST_F(PassProcessorTest, ClearAttachmentsFillsTheRectangleFromTheOriginOnly)
{
    bool cleared = false;

    ASSERT_TRUE(
        RenderFrame([&](PassProcessorGfx& processor)
                    { cleared = processor.ClearAttachments(64, 32, kDrawColour, std::nullopt, std::nullopt); }));

    EXPECT_TRUE(cleared);
    const std::vector<uint8_t> pixels = ReadPixels();
    EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, 0, 0), kDrawPixel);
    EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, 63, 31), kDrawPixel);
    EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, 64, 31), kClearPixel);
    EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, 63, 32), kClearPixel);
}

// Asking for a depth value in a pass without a depth attachment refuses the whole call. Even the
// colour is left at the clear colour, and one error is logged.
TEST_F(PassProcessorTest, AClearOfDepthInAColourOnlyPassClearsNotEvenTheColour)
{
    LogRecorder log;
    bool cleared = true;

    ASSERT_TRUE(RenderFrame([&](PassProcessorGfx& processor)
                            { cleared = processor.ClearAttachments(kSize, kSize, kDrawColour, 1.0f, std::nullopt); }));

    EXPECT_FALSE(cleared);
    EXPECT_EQ(Errors(log),
              std::vector<std::string>{
                  "Cannot clear depth/stencil inside a RenderPass that doesn't use a depthstencil buffer."});
    EXPECT_EQ(OffscreenReadBack::PixelAt(ReadPixels(), kSize, 0, 0), kClearPixel);
}

// --- Pipeline set-up ----------------------------------------------------------------------------------------------

TEST_F(PassProcessorTest, AFailedPipelineSetUpLogsWhyAndLeavesNoPipelineBound)
{
    struct Case
    {
        const char* name;
        std::function<bool(PassProcessorGfx&)> setUp;
        std::string error;
    };
    // The cases: a default handle that the manager does not hold; a countdown of 1, so only the
    // next pipeline creation fails; and a second processor built outside the pass, which has no
    // render pass active.
    const std::vector<Case> cases = {
        {"a program the shader manager does not hold",
         [](PassProcessorGfx& processor)
         { return processor.SetupPipelineSingleStream(ProgramHandle(), kPositions, RenderState()); },
         "Failed setting up RenderPass's pipeline, shader was not found in the ShaderManager."},
        {"a pipeline the driver refuses",
         [](PassProcessorGfx& processor)
         {
             g_pipelineFailures = 1;
             return processor.SetupPipelineSingleStream(kFill, kPositions, RenderState());
         },
         "Failed setting up RenderPass's pipeline, it could not be found or created by the PipelineManager."},
        {"a processor outside its render pass",
         [](PassProcessorGfx& processor)
         {
             // Shares the real processor's allocator, command buffer, services, inputs and handle
             // list, with scale 1.0 and the whole output as its rectangle.
             PassProcessorGfx outside(processor.GetTransientAllocator(), processor.GetCommandBuffer(),
                                      processor.GetServices(), processor.GetInputImages(),
                                      processor.GetInputStorageImages(), processor.GetReferencedHandles(), 1.0f,
                                      {0, 0, int32_t(kSize), int32_t(kSize)});
             const bool result = outside.SetupPipelineSingleStream(kFill, kPositions, RenderState());
             // Checks the outside processor; the loop below checks that the real processor also
             // bound nothing.
             EXPECT_EQ(outside.GetBoundPipeline(), nullptr);
             return result;
         },
         "Failed setting up RenderPass's pipeline, no render pass is active."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LogRecorder log;
        bool result = true;
        const VulkanPipeline* bound = nullptr;
        size_t programs = 0;

        ASSERT_TRUE(RenderFrame(
            [&](PassProcessorGfx& processor)
            {
                result = test.setUp(processor);
                bound = processor.GetBoundPipeline();
                programs = processor.GetReferencedHandles().GetPrograms().size();
            }));

        EXPECT_FALSE(result);
        EXPECT_EQ(bound, nullptr);
        // A failed set-up lists no program, so nothing is held for a draw that never happens.
        EXPECT_EQ(programs, 0u);
        const std::vector<std::string> errors = Errors(log);
        ASSERT_FALSE(errors.empty());
        // Only the last error is compared, since other layers may log before the processor does.
        EXPECT_EQ(errors.back(), test.error);
    }
}

// The two set-up entry points describe the same key. The second call therefore finds the first
// call's pipeline, and the program is listed once.
TEST_F(PassProcessorTest, AProgramNamedOnEveryDrawIsListedOnceAndItsPipelineIsKept)
{
    const VulkanPipeline* first = nullptr;
    const VulkanPipeline* second = nullptr;
    size_t programs = 0;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            EXPECT_TRUE(processor.SetupPipelineSingleStream(kFill, kPositions, RenderState()));
            first = processor.GetBoundPipeline();
            // No specialization constants, plus a span of the one positions stream, matches what
            // the single-stream call builds.
            EXPECT_TRUE(processor.SetupPipeline(kFill, SpecializationConstants(), {&kPositions, 1}, RenderState()));
            second = processor.GetBoundPipeline();
            programs = processor.GetReferencedHandles().GetPrograms().size();
        }));

    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(programs, 1u);
}

// --- Viewports ----------------------------------------------------------------------------------------------------

TEST_F(PassProcessorTest, ViewportScopesRecordTheirRectangleOnceAPipelineIsSetUpAndRestoreWhatTheyFound)
{
    using Rectangle = PassProcessorGfx::Rectangle;
    const Rectangle whole{0, 0, int32_t(kSize), int32_t(kSize)};
    const Rectangle outer{0, 0, 128, 128};
    const Rectangle inner{64, 32, 128, 96};
    std::vector<std::vector<VkViewport>> recorded;
    std::vector<Rectangle> current;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            (void)TakeRecorded();
            {
                // A scope opened before any pipeline set-up records no viewport yet, as the first
                // check below shows.
                ViewportScope outerScope(processor, outer);
                recorded.push_back(TakeRecorded().viewports);
                EXPECT_TRUE(processor.SetupPipelineSingleStream(kFill, kPositions, RenderState()));
                // The set-up records the scope's rectangle at that point.
                recorded.push_back(TakeRecorded().viewports);
                {
                    ViewportScope innerScope(processor, inner);
                    current.push_back(processor.GetViewport());
                    // The explicit Restore returns to the outer rectangle. The scope's destructor
                    // afterwards records nothing more, so recorded[2] holds just two viewports.
                    innerScope.Restore();
                    current.push_back(processor.GetViewport());
                }
                recorded.push_back(TakeRecorded().viewports);
            }
            recorded.push_back(TakeRecorded().viewports);
            // After the outer scope closes, the current viewport is the whole framebuffer again.
            current.push_back(processor.GetViewport());
        }));

    const auto viewports = [](std::initializer_list<Rectangle> rectangles)
    {
        std::vector<VkViewport> result;
        for(const Rectangle& rectangle : rectangles)
        {
            result.push_back(PassProcessorGfx::MakeViewport(rectangle));
        }
        return result;
    };
    // VkViewport has no operator==, so the six fields are compared one by one.
    const auto same = [](const std::vector<VkViewport>& a, const std::vector<VkViewport>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [](const VkViewport& x, const VkViewport& y)
                                                  {
                                                      return x.x == y.x && x.y == y.y && x.width == y.width &&
                                                             x.height == y.height && x.minDepth == y.minDepth &&
                                                             x.maxDepth == y.maxDepth;
                                                  });
    };
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_TRUE(recorded[0].empty()) << "before the first set-up nothing is recorded";
    EXPECT_TRUE(same(recorded[1], viewports({outer}))) << "the set-up records the scope's rectangle";
    EXPECT_TRUE(same(recorded[2], viewports({inner, outer}))) << "the inner scope, then what it found, once";
    EXPECT_TRUE(same(recorded[3], viewports({whole}))) << "the outer scope restores the whole framebuffer";
    EXPECT_EQ(current, (std::vector<Rectangle>{inner, outer, whole}));
}

// --- Vertex buffers -----------------------------------------------------------------------------------------------

TEST_F(PassProcessorTest, StreamsAreBoundInOrderAtTheirOffsetsAndTheirBuffersListedOnce)
{
    // 1024 bytes with a byte offset of 256, which every bound offset of this handle adds to.
    VertexHandle hardware = Engine().GetBufferManager()->CreateVertexBuffer(1024);
    ASSERT_TRUE(hardware.IsValid());
    hardware.SetByteOffset(256);
    std::vector<std::vector<VkDeviceSize>> offsets;
    size_t vertexBuffers = 0;
    size_t pages = 0;
    uint64_t streamedOffset = 0;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            const SoftAllocation streamed = StreamTriangle(processor, kCovering);
            streamedOffset = streamed.offset;
            (void)TakeRecorded();
            // Offsets are handle offset plus stream offset: 256 + 64 = 320, the streamed range's
            // own offset + 8, and 256 + 0 = 256.
            const std::vector<VertexStream> streams = {{hardware, 64}, {streamed, 8}, {hardware, 0}};
            EXPECT_TRUE(processor.BindVertexBuffers(streams));
            // A second call that records one offset: 256.
            EXPECT_TRUE(processor.BindHardwareVertexBuffer(hardware));
            // An empty list returns true and records no call, so `offsets` holds two entries, not
            // three.
            EXPECT_TRUE(processor.BindVertexBuffers({}));
            offsets = TakeRecorded().vertexOffsets;
            vertexBuffers = processor.GetReferencedHandles().GetVertexBuffers().size();
            pages = processor.GetReferencedHandles().GetSoftHandles().size();
        }));

    EXPECT_EQ(offsets, (std::vector<std::vector<VkDeviceSize>>{{320, streamedOffset + 8, 256}, {256}}));
    // The hardware buffer appears in two calls but is listed once.
    EXPECT_EQ(vertexBuffers, 1u);
    EXPECT_EQ(pages, 1u);
}

TEST_F(PassProcessorTest, AVertexBufferTheBufferManagerDoesNotHoldBindsNothing)
{
    struct Case
    {
        const char* name;
        VertexStream missing;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a vertex buffer",
         {VertexHandle(), 0},
         "Failed binding hardware vertex buffer, buffer was not found in the BufferManager."},
        {"a streaming range",
         {SoftAllocation(), 0},
         "Failed binding streaming vertex buffer, buffer was not found in the BufferManager."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LogRecorder log;
        bool bound = true;
        size_t recorded = 1;

        ASSERT_TRUE(RenderFrame(
            [&](PassProcessorGfx& processor)
            {
                const SoftAllocation present = StreamTriangle(processor, kCovering);
                (void)TakeRecorded();
                // The first stream is valid, yet the invalid second one refuses the whole call.
                const std::vector<VertexStream> streams = {{present, 0}, test.missing};
                bound = processor.BindVertexBuffers(streams);
                recorded = TakeRecorded().vertexOffsets.size();
            }));

        EXPECT_FALSE(bound);
        // Nothing reaches vkCmdBindVertexBuffers, not even the valid first stream.
        EXPECT_EQ(recorded, 0u);
        // Exactly one error, whose wording depends on whether the missing stream is hardware or
        // streamed.
        EXPECT_EQ(Errors(log), std::vector<std::string>{test.error});
    }
}

// --- Uniforms -----------------------------------------------------------------------------------------------------

TEST_F(PassProcessorTest, AnEmptyTableForAProgramWithoutSetsBindsNothing)
{
    LogRecorder log;
    bool bound = false;
    Recorded recorded;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            ASSERT_TRUE(processor.SetupPipelineSingleStream(kFill, kPositions, RenderState()));
            (void)TakeRecorded();
            // kFill uses no descriptor sets, so an empty table succeeds without any set bind,
            // descriptor write or error.
            bound = processor.BindUniforms(UniformBindings());
            recorded = TakeRecorded();
        }));

    EXPECT_TRUE(bound);
    EXPECT_EQ(recorded.descriptorSetBinds, 0u);
    EXPECT_TRUE(recorded.writtenBindings.empty());
    EXPECT_TRUE(Errors(log).empty());
}

TEST_F(PassProcessorTest, EveryRefusedBindingOfUniformsNamesTheFunctionAndBindsNothing)
{
    struct Case
    {
        const char* name;
        // None: BindUniforms before any pipeline set-up.
        std::optional<std::string_view> program;
        std::function<void(UniformBindings&, PassProcessorGfx&)> fill;
        std::string error;
    };
    // Builds a filler that puts one streamed vec4 block at binding 0 of the given set.
    const auto streamed = [](uint32_t set)
    {
        return [set](UniformBindings& bindings, PassProcessorGfx& processor)
        {
            bindings.At(set, 0).SetStreamedUniforms(StreamUniform(processor, kDrawColour));
        };
    };
    // A set that the program lacks is refused just like a missing one. Set 2 cannot stand in for
    // set 1, and any set at all is refused for kFill.
    const std::vector<Case> cases = {
        {"before a pipeline is set up", std::nullopt, streamed(0),
         "Failed binding uniforms, no pipeline was successfully set up previously."},
        {"set 0 of a two-set program", kTwoSets, streamed(0),
         "Failed binding uniforms, uniforms for some set(s) are missing."},
        {"sets 0 and 2 of a two-set program", kTwoSets,
         [&](UniformBindings& bindings, PassProcessorGfx& processor)
         {
             streamed(0)(bindings, processor);
             streamed(2)(bindings, processor);
         },
         "Failed binding uniforms, uniforms for some set(s) are missing."},
        {"set 1 without set 0", kTwoSets, streamed(1),
         "Failed binding uniforms, uniforms for some set(s) are missing."},
        {"a set for a program without sets", kFill, streamed(0),
         "Failed binding uniforms, uniforms for some set(s) are missing."},
        {"600 descriptors for a variable binding of 512", kVariable,
         [](UniformBindings& bindings, PassProcessorGfx& processor)
         {
             bindings.At(0, 0).SetStreamedUniforms(StreamUniform(processor, kDrawColour));
             // Default SampledImage entries, 600 of them, against the 512 that the device's
             // variable descriptor count gives the runtime-sized binding.
             bindings.At(0, 1).SetImages(std::vector<SampledImage>(600));
         },
         "Failed binding uniforms. Cannot fit 600 descriptors in variably sized binding with maximum size 512."},
        {"an image the image manager does not hold", kKinds,
         [](UniformBindings& bindings, PassProcessorGfx&)
         { bindings.At(0, 0).SetImage(ImageHandle(), SamplerState()); },
         "Failed binding uniforms, image was not found in ImageManager."},
        {"a sampled image the image manager does not hold", kKinds,
         [](UniformBindings& bindings, PassProcessorGfx&)
         { bindings.At(0, 1).SetSampledImages(std::vector<ImageHandle>(1)); },
         "Failed binding uniforms, image was not found in ImageManager."},
        {"a uniform buffer the buffer manager does not hold", kKinds,
         [](UniformBindings& bindings, PassProcessorGfx&)
         { bindings.At(0, 2).SetUniformBuffers(std::vector<UniformHandle>(1)); },
         "Failed binding uniforms, ubo was not found in BufferManager."},
        {"streamed uniforms from no buffer", kKinds,
         [](UniformBindings& bindings, PassProcessorGfx&) { bindings.At(0, 2).SetStreamedUniforms(SoftAllocation()); },
         "Failed binding streamed uniforms, buffer was not found in BufferManager."},
        {"a storage buffer the buffer manager does not hold", kKinds,
         [](UniformBindings& bindings, PassProcessorGfx&)
         { bindings.At(0, 3).SetStorageBuffers(std::vector<StorageBufferHandle>(1)); },
         "Failed binding uniforms, storage buffer was not found in BufferManager."},
        {"streamed storage from no buffer", kKinds,
         [](UniformBindings& bindings, PassProcessorGfx&) { bindings.At(0, 3).SetStreamedStorage(SoftAllocation()); },
         "Failed binding streamed storage, buffer was not found in BufferManager."},
        {"a storage image the image manager does not hold", kStorageImage,
         [](UniformBindings& bindings, PassProcessorGfx&)
         { bindings.At(0, 0).SetStorageImages(std::vector<StorageImageHandle>(1)); },
         "Failed binding uniforms, storage image was not found in ImageManager."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LogRecorder log;
        bool bound = true;
        uint32_t binds = 1;

        ASSERT_TRUE(RenderFrame(
            [&](PassProcessorGfx& processor)
            {
                // A case without a program skips set-up, which makes BindUniforms the first call
                // of the pass.
                if(test.program.has_value())
                {
                    ASSERT_TRUE(processor.SetupPipelineSingleStream(*test.program, kPositions, RenderState()));
                }
                UniformBindings bindings;
                test.fill(bindings, processor);
                (void)TakeRecorded();
                bound = processor.BindUniforms(bindings);
                binds = TakeRecorded().descriptorSetBinds;
            }));

        EXPECT_FALSE(bound);
        // Every refusal binds no descriptor set at all.
        EXPECT_EQ(binds, 0u);
        // Exactly one error per refusal, each carrying the function-name prefix.
        EXPECT_EQ(Errors(log), std::vector<std::string>{kBindUniforms + test.error});
    }
}

TEST_F(PassProcessorTest, EntriesOfBindingNumbersWithAGapReachTheirBindingsAndOnePageIsListedOnce)
{
    // Green 0.2 from binding 0, which reads back as 51.
    const Colour first{0.0f, 0.2f, 0.0f, 0.0f};
    // Red 1 and alpha 1 from binding 2.
    const Colour third{1.0f, 0.0f, 0.0f, 1.0f};
    std::vector<uint32_t> written;
    uint64_t firstPage = 0;
    uint64_t secondPage = 0;
    size_t pages = 0;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            (void)TakeRecorded();
            // Two draws whose blocks come from the same streaming page: the left half, then the right half.
            for(const float left : {0.0f, 128.0f})
            {
                UniformBindings bindings;
                const SoftAllocation firstData = StreamUniform(processor, first);
                bindings.At(0, 0).SetStreamedUniforms(firstData);
                bindings.At(0, 2).SetStreamedUniforms(StreamUniform(processor, third));
                (left == 0.0f ? firstPage : secondPage) = firstData.handle.GetID();
                ViewportScope half(processor, {int32_t(left), 0, int32_t(left) + 128, int32_t(kSize)});
                EXPECT_TRUE(DrawTriangle(processor, kSparse, kCovering, FillConstants(), &bindings));
            }
            written = TakeRecorded().writtenBindings;
            pages = processor.GetReferencedHandles().GetSoftHandles().size();
        }));

    // Each draw writes binding 0 and then binding 2; binding 1 is skipped.
    EXPECT_EQ(written, (std::vector<uint32_t>{0, 2, 0, 2}));
    EXPECT_EQ(firstPage, secondPage) << "both draws' blocks come from one page";
    EXPECT_EQ(pages, 1u);
    const std::vector<uint8_t> pixels = ReadPixels();
    SaveTestImage(pixels, "PassProcessorSparseBindings");
    // The sum of both blocks, so each binding got its own block: red from binding 2, green from binding 0.
    EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, 10, 10), Rgba(255, 51, 0, 255));
    EXPECT_EQ(OffscreenReadBack::PixelAt(pixels, kSize, 250, 250), Rgba(255, 51, 0, 255));
}

TEST_F(PassProcessorTest, ImagesSamplersAndStreamedBuffersAreWrittenAndTheirResourcesListed)
{
    const Colour blockValue{0.2f, 0.0f, 0.0f, 0.0f};
    const Colour storageValue{0.0f, 0.6f, 0.0f, 1.0f};
    bool drawn = false;
    size_t images = 0;
    std::vector<uint32_t> written;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            // The white image, read through bindings 0 and 1, samples as 1, so each texture factor
            // leaves its block unchanged.
            const ImageHandle& white = Engine().GetWhiteImage();
            UniformBindings bindings;
            bindings.At(0, 0).SetImage(white, SamplerState());
            bindings.At(0, 1).SetSampledImages({&white, 1});
            bindings.At(0, 2).SetStreamedUniforms(StreamUniform(processor, blockValue));
            bindings.At(0, 3).SetStreamedStorage(StreamStorage(processor, storageValue));
            // Linear filtering for both filters, used by the separate sampler at binding 4.
            const SamplerState linear{FilterMode::Linear, FilterMode::Linear};
            bindings.At(0, 4).SetSamplers({&linear, 1});
            (void)TakeRecorded();
            drawn = DrawTriangle(processor, kKinds, kCovering, FillConstants(), &bindings);
            written = TakeRecorded().writtenBindings;
            images = processor.GetReferencedHandles().GetImages().size();
        }));

    EXPECT_TRUE(drawn);
    // One write per binding, 0 to 4 in table order.
    EXPECT_EQ(written, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(images, 1u) << "the white image, read through two bindings, is listed once";
    // Block plus storage gives (0.2, 0.6, 0, 1), which reads back as (51, 153, 0, 255).
    EXPECT_EQ(OffscreenReadBack::PixelAt(ReadPixels(), kSize, 128, 128), Rgba(51, 153, 0, 255));
}

TEST_F(PassProcessorTest, AVariableBindingGetsAsManyDescriptorsAsTheDrawSupplies)
{
    struct Selection
    {
        Colour tint;
        int32_t index;
        // Pads the block to 32 bytes: a vec4 and an int round up to two 16-byte units under
        // std140.
        std::array<int32_t, 3> padding;
    };
    bool drawn = false;

    ASSERT_TRUE(RenderFrame(
        [&](PassProcessorGfx& processor)
        {
            UniformBindings bindings;
            // Index 1 selects the white image, the middle one of the three supplied.
            bindings.At(0, 0).SetStreamedUniforms(StreamUniform(processor, Selection{kDrawColour, 1, {}}));
            const std::vector<SampledImage> textures = {{Engine().GetBlackImage(), SamplerState()},
                                                        {Engine().GetWhiteImage(), SamplerState()},
                                                        {Engine().GetBlackImage(), SamplerState()}};
            bindings.At(0, 1).SetImages(textures);
            // Three descriptors, well under the 512 maximum, so the binding takes three.
            drawn = DrawTriangle(processor, kVariable, kCovering, FillConstants(), &bindings);
        }));

    EXPECT_TRUE(drawn);
    // The tint times white gives the draw colour exactly.
    EXPECT_EQ(OffscreenReadBack::PixelAt(ReadPixels(), kSize, 128, 128), kDrawPixel);
}

// --- An engine without the pipeline layer's manager ---------------------------------------------------------------

class FrameGraphWithoutPipelineManagerTest : public FrameGraphGpuTest
{
};

TEST_F(FrameGraphWithoutPipelineManagerTest, TheGraphSaysSoAtCreationAndItsPassesRecordNothing)
{
    LogRecorder log;
    engine_test::TestEngineOptions options;
    // Replaces the pipeline-manager factory with a double that is an EnginePipelineManager but not
    // a PipelineManager.
    options.adjustFactories = [](EngineComponentFactories& factories)
    {
        factories.createPipelineManager =
            [](VulkanDevice& device, EngineShaderManager& shaders, GfxTaskProcessor& tasks)
        {
            return std::unique_ptr<EnginePipelineManager>(
                std::make_unique<engine_test::PipelineManagerDouble>(device, shaders, tasks));
        };
    };
    CreateEngine(options);
    const std::string creationError = "orle::FrameGraph::CreateForEngine: The pipeline manager is not a "
                                      "PipelineManager, passes will record no drawing.";
    const std::vector<std::string> errors = Errors(log);
    // The graph is created once per frame context, and each creation logs this error, three times
    // in all.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), creationError), 3) << "one per frame context";
    (void)AddOutput(32, 32);
    bool rendered = false;

    const bool frame = RunFrame(
        [&](FrameGraphBuilder& builder, FrameData& frameData)
        {
            const FrameGraphImageID output = frameData.Get<OutputSetup>()->entries[0].image;
            (void)builder.AddPass(std::make_unique<TestPass>(UseImage(output, ClearColour(0, 0, 0, 1)),
                                                             [&](PassProcessorGfx&) { rendered = true; }));
        });

    // The frame fails and the pass's Render never runs.
    EXPECT_FALSE(frame);
    EXPECT_FALSE(rendered);
}

} // namespace
} // namespace orle::framegraph_test
