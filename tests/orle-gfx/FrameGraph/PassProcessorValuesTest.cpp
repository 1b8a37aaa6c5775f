/*
 * Tests the value-level helpers of the frame-graph layer with table-driven cases. It covers the
 * clear plan that PassProcessorGfx::PlanClearAttachments builds from a render-pass layout and
 * optional colour, depth and stencil values, the viewport made from a rectangle, vertex-stream
 * binding offsets, binding lookup by number, and the kinds and counts of UniformBinding and
 * UniformBindings. Clear plans are flattened into ClearEntry values so a whole plan is compared
 * with one EXPECT_EQ and printed readably on failure. Each table loop sets SCOPED_TRACE so a
 * failing expectation names its case.
 */
#include "FrameGraph/PassProcessor.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/UniformBindings.h"
#include "FrameGraph/VertexStream.h"
#include "Vulkan/RenderPassLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using Colour = std::array<float, 4>;

// A render-pass layout of colour attachments of the formats and an optional depth-stencil attachment.
RenderPassLayout MakeLayout(std::vector<vk::Format> colours, std::optional<vk::Format> depthStencil)
{
    RenderPassLayout layout;
    for(const vk::Format format : colours)
    {
        // Every colour attachment gets the same image layout and load op, so the cases differ only
        // by formats and by whether a depth-stencil attachment is present.
        layout.colorAttachments.push_back(
            {format, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eLoad});
    }
    if(depthStencil.has_value())
    {
        // Built only when a format is given; otherwise depthStencilAttachment keeps its default,
        // which the "without a depth-stencil attachment" case relies on.
        layout.depthStencilAttachment = AttachmentLayout{*depthStencil, vk::ImageLayout::eDepthStencilAttachmentOptimal,
                                                         vk::AttachmentLoadOp::eLoad};
    }
    return layout;
}

// One clear entry as a comparable value: aspect, attachment index and the 16 bytes of its value.
struct ClearEntry
{
    VkImageAspectFlags aspect = 0;
    uint32_t attachment = 0;
    // The four 32-bit words of the VkClearValue union, so colour and depth-stencil values are
    // compared bit for bit whichever member was written.
    std::array<uint32_t, 4> value{};

    // Member-wise equality, so EXPECT_EQ on vectors of entries checks aspect, index and raw value
    // words together, in order.
    bool operator==(const ClearEntry&) const = default;

    // Found by gtest to print entries in failure messages; the value words are printed in hex,
    // then std::dec restores the stream for later output.
    friend void PrintTo(const ClearEntry& entry, std::ostream* stream)
    {
        *stream << "{aspect " << entry.aspect << ", attachment " << entry.attachment << ", value " << std::hex
                << entry.value[0] << " " << entry.value[1] << " " << entry.value[2] << " " << entry.value[3] << std::dec
                << "}";
    }
};

std::array<uint32_t, 4> Bytes(const VkClearValue& value)
{
    std::array<uint32_t, 4> bytes{};
    // Copying the whole 16-byte union avoids reading an inactive union member; both sides of a
    // comparison go through this, so their bytes match exactly.
    std::memcpy(bytes.data(), &value, sizeof(value));
    return bytes;
}

std::array<uint32_t, 4> ColourValue(const Colour& colour)
{
    VkClearValue value{};
    // Copies the four floats, the full size of the colour member, so the expected bytes are what a
    // plan holding this colour would carry.
    std::memcpy(value.color.float32, colour.data(), sizeof(value.color.float32));
    return Bytes(value);
}

std::array<uint32_t, 4> DepthStencilValue(float depth, uint32_t stencil)
{
    // Zero-initialised, so the bytes past the 8-byte depthStencil member are zero, as in a plan's
    // value.
    VkClearValue value{};
    value.depthStencil = {depth, stencil};
    return Bytes(value);
}

// Keeps the plan's order, so the expected entries must list attachments in the same order the
// planner emits them.
std::vector<ClearEntry> Entries(const PassProcessorGfx::ClearPlan& plan)
{
    std::vector<ClearEntry> entries;
    for(const VkClearAttachment& attachment : plan.attachments)
    {
        entries.push_back({attachment.aspectMask, attachment.colorAttachment, Bytes(attachment.clearValue)});
    }
    return entries;
}

// Short names for the aspect bits used in the expected entries.
constexpr VkImageAspectFlags kColour = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags kDepth = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags kStencil = VK_IMAGE_ASPECT_STENCIL_BIT;

// One call's inputs and outcome: a missing layout stands for being outside a render pass, and a
// null error means none is expected.
struct ClearCase
{
    const char* name;
    std::optional<RenderPassLayout> layout;
    std::optional<Colour> colour;
    std::optional<float> depth;
    std::optional<uint32_t> stencil;
    std::vector<ClearEntry> entries;
    const char* error;
};

// From the table: colour clears go to indices 0..n-1, the depth-stencil entry takes index n (two
// colours give index 2), a lone stencil clear carries depth 0, the aspect follows each
// attachment's format, and any error leaves no entries at all.
TEST(PassProcessorGfxTest, ClearAttachmentsClearsWhatTheRenderPassHasOrNothingAtAll)
{
    const std::vector<ClearCase> cases = {
        {"colour into two colour attachments, depth and stencil into a combined attachment",
         MakeLayout({vk::Format::eR8G8B8A8Unorm, vk::Format::eB8G8R8A8Srgb}, vk::Format::eD24UnormS8Uint),
         Colour{0.25f, 0.5f, 0.75f, 1.0f},
         0.5f,
         7u,
         {{kColour, 0, ColourValue({0.25f, 0.5f, 0.75f, 1.0f})},
          {kColour, 1, ColourValue({0.25f, 0.5f, 0.75f, 1.0f})},
          {kDepth | kStencil, 2, DepthStencilValue(0.5f, 7)}},
         nullptr},
        {"only depth: the depth aspect alone, at the colour-attachment count",
         MakeLayout({vk::Format::eR8G8B8A8Unorm}, vk::Format::eD32SfloatS8Uint),
         std::nullopt,
         1.0f,
         std::nullopt,
         {{kDepth, 1, DepthStencilValue(1.0f, 0)}},
         nullptr},
        {"only stencil: the stencil aspect with depth 0",
         MakeLayout({}, vk::Format::eD16UnormS8Uint),
         std::nullopt,
         std::nullopt,
         3u,
         {{kStencil, 0, DepthStencilValue(0.0f, 3)}},
         nullptr},
        {"a D32 colour attachment is cleared with the depth aspect",
         MakeLayout({vk::Format::eD32Sfloat}, std::nullopt),
         Colour{1.0f, 0.0f, 0.0f, 1.0f},
         std::nullopt,
         std::nullopt,
         {{kDepth, 0, ColourValue({1.0f, 0.0f, 0.0f, 1.0f})}},
         nullptr},
        {"a combined-format colour attachment is cleared with depth and stencil",
         MakeLayout({vk::Format::eR8G8B8A8Unorm, vk::Format::eD24UnormS8Uint}, std::nullopt),
         Colour{0.0f, 1.0f, 0.0f, 1.0f},
         std::nullopt,
         std::nullopt,
         {{kColour, 0, ColourValue({0.0f, 1.0f, 0.0f, 1.0f})},
          {kDepth | kStencil, 1, ColourValue({0.0f, 1.0f, 0.0f, 1.0f})}},
         nullptr},
        {"outside a render pass",
         std::nullopt,
         Colour{1.0f, 1.0f, 1.0f, 1.0f},
         std::nullopt,
         std::nullopt,
         {},
         "Cannot clear attachments outside of an active RenderPass."},
        {"colour in a render pass without colour attachments",
         MakeLayout({}, vk::Format::eD32Sfloat),
         Colour{1.0f, 1.0f, 1.0f, 1.0f},
         1.0f,
         std::nullopt,
         {},
         "Cannot clear color inside a RenderPass that doesn't output color."},
        {"depth without a depth-stencil attachment, not even the colour",
         MakeLayout({vk::Format::eR8G8B8A8Unorm}, std::nullopt),
         Colour{1.0f, 1.0f, 1.0f, 1.0f},
         1.0f,
         std::nullopt,
         {},
         "Cannot clear depth/stencil inside a RenderPass that doesn't use a depthstencil buffer."},
        {"stencil on a depth-only attachment clears nothing, not the colour nor the depth",
         MakeLayout({vk::Format::eR8G8B8A8Unorm}, vk::Format::eD32Sfloat),
         Colour{1.0f, 1.0f, 1.0f, 1.0f},
         1.0f,
         0u,
         {},
         "Cannot clear stencil inside a RenderPass with a depth only buffer."},
    };
    for(const ClearCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const PassProcessorGfx::ClearPlan plan = PassProcessorGfx::PlanClearAttachments(
            test.layout.has_value() ? &*test.layout : nullptr, test.colour, test.depth, test.stencil);
        EXPECT_EQ(Entries(plan), test.entries);
        // A null error maps to the empty string so "no error" and a message compare as plain
        // strings.
        EXPECT_EQ(plan.error != nullptr ? std::string(plan.error) : std::string(),
                  test.error != nullptr ? std::string(test.error) : std::string());
    }
}

TEST(PassProcessorGfxTest, AViewportIsRecordedFromTheRectanglesCornersWithDepthsZeroToOne)
{
    // The rectangle is read as corners: x1 110 minus x0 10 gives width 100, y1 70 minus y0 20
    // gives height 50.
    const VkViewport viewport = PassProcessorGfx::MakeViewport({10, 20, 110, 70});
    EXPECT_EQ(viewport.x, 10.0f);
    EXPECT_EQ(viewport.y, 20.0f);
    EXPECT_EQ(viewport.width, 100.0f);
    EXPECT_EQ(viewport.height, 50.0f);
    EXPECT_EQ(viewport.minDepth, 0.0f);
    EXPECT_EQ(viewport.maxDepth, 1.0f);
}

TEST(VertexStreamTest, AStreamIsBoundAtItsSourcesOffsetPlusTheExtraOffset)
{
    struct Case
    {
        const char* name;
        VertexStream stream;
        uint64_t offset;
    };
    // A soft allocation whose offset is the only field set, giving the streaming case its base of
    // 512.
    SoftAllocation streamed;
    streamed.offset = 512;
    const std::vector<Case> cases = {
        {"a vertex buffer whose handle starts at 256, 64 further", {VertexHandle(1, 256), 64}, 320},
        {"a vertex buffer at its start", {VertexHandle(1), 0}, 0},
        {"a streaming range at 512, 16 further", {streamed, 16}, 528},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.stream.GetBindingOffset(), test.offset);
    }
}

TEST(PassProcessorTest, ATableEntryFindsTheProgramsBindingByItsNumberNotItsPosition)
{
    // A set whose bindings leave number 1 out: binding 2 stands at position 1.
    std::vector<VkDescriptorSetLayoutBinding> records(2);
    records[0].binding = 0;
    records[1].binding = 2;

    // The lookup returns a pointer into the records themselves, so identity with the element is
    // checked.
    EXPECT_EQ(PassProcessor::FindLayoutBinding(records, 0), &records[0]);
    EXPECT_EQ(PassProcessor::FindLayoutBinding(records, 2), &records[1]);
    // A number that falls in a gap, and one past every entry, both find nothing.
    EXPECT_EQ(PassProcessor::FindLayoutBinding(records, 1), nullptr);
    EXPECT_EQ(PassProcessor::FindLayoutBinding(records, 7), nullptr);
}

TEST(UniformBindingTest, EachSetterGivesItsKindAndTheNumberOfElements)
{
    const std::vector<ImageHandle> images(3);
    const std::vector<SamplerState> samplers(2);
    const std::vector<SoftAllocation> ranges(4);
    struct Case
    {
        const char* name;
        void (*set)(UniformBinding&, const std::vector<ImageHandle>&, const std::vector<SamplerState>&,
                    const std::vector<SoftAllocation>&);
        UniformBinding::Kind kind;
        size_t count;
    };
    const std::vector<Case> cases = {
        {"one image with its sampler",
         [](UniformBinding& binding, const auto&, const auto&, const auto&)
         { binding.SetImage(ImageHandle(), SamplerState()); },
         UniformBinding::Kind::CombinedImageSamplers, 1},
        {"sampled images",
         [](UniformBinding& binding, const auto& i, const auto&, const auto&) { binding.SetSampledImages(i); },
         UniformBinding::Kind::SampledImages, 3},
        {"samplers", [](UniformBinding& binding, const auto&, const auto& s, const auto&) { binding.SetSamplers(s); },
         UniformBinding::Kind::Samplers, 2},
        {"streamed uniforms",
         [](UniformBinding& binding, const auto&, const auto&, const auto& r) { binding.SetStreamedUniforms(r); },
         UniformBinding::Kind::StreamedUniforms, 4},
        {"streamed storage",
         [](UniformBinding& binding, const auto&, const auto&, const auto& r) { binding.SetStreamedStorage(r[0]); },
         UniformBinding::Kind::StreamedStorage, 1},
        {"an empty list leaves the binding empty",
         [](UniformBinding& binding, const auto&, const auto&, const auto&) { binding.SetStorageImages({}); },
         UniformBinding::Kind::Empty, 0},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        UniformBinding binding;
        // Each case starts from a binding already holding five uniform buffers, so each setter
        // must replace both the kind and the count of what was there.
        binding.SetUniformBuffers(std::vector<UniformHandle>(5));
        test.set(binding, images, samplers, ranges);
        EXPECT_EQ(binding.GetKind(), test.kind);
        EXPECT_EQ(binding.GetCount(), test.count);
    }
}

TEST(UniformBindingTest, ANewListReleasesTheHandlesOfThePreviousOne)
{
    const ImageHandle image(7);
    UniformBinding binding;
    binding.SetImage(image, SamplerState());
    // Two uses: the test's handle and the copy the binding holds.
    EXPECT_EQ(image.GetUseCount(), 2);

    binding.SetSamplers(std::vector<SamplerState>(1));

    // Setting samplers dropped the binding's image copy, leaving only the test's handle.
    EXPECT_EQ(image.GetUseCount(), 1);
    EXPECT_EQ(binding.GetKind(), UniformBinding::Kind::Samplers);
}

// Each pair is a set and a binding to fill; the count is the highest set with an entry plus one,
// so sets 0 and 2 give 3 and an empty table gives 0.
TEST(UniformBindingsTest, TheFilledSetCountIsOnePastTheHighestSetWithAnEntry)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> filled;
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"an empty table", {}, 0},
        {"set 0 only", {{0, 0}}, 1},
        {"the last binding of set 1", {{1, 7}}, 2},
        {"sets 0 and 2", {{0, 3}, {2, 0}}, 3},
        {"every set", {{0, 0}, {1, 1}, {2, 2}, {3, 7}}, 4},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        UniformBindings bindings;
        for(const auto& [set, binding] : test.filled)
        {
            bindings.At(set, binding).SetSamplers(std::vector<SamplerState>(1));
        }
        EXPECT_EQ(bindings.GetFilledSetCount(), test.count);
    }
}

} // namespace
} // namespace orle
