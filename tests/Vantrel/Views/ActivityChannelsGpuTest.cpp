/*
 * Draws activity bars with the activity channels program into the 128 x 128 output and checks the
 * pixels against the columns that ActivityBarColumns computes for each bar. DrawBars is the common
 * path. It turns each Bar into an ActivityInstance, fills the row's uniforms and, inside
 * RenderFrame, sets up the pipeline. It then copies the uniforms into a transient block, binds the
 * instances from streaming memory or from a device buffer, issues one instanced draw and reads the
 * pixels back. ExpectBar and the tests compare those pixels lane by lane for column rounding,
 * device-buffer offsets, empty or reversed spans, and highlight dimming.
 */
#include "ViewProgramsGpuTestSupport.h"

#include "Data/Store/ActivityInstance.h"
#include "Engine/BufferManager.h"
#include "Engine/TransferManager.h"
#include "FrameGraph/UniformBindings.h"
#include "Views/Programs/ActivityUniforms.h"
#include "Views/Programs/ActivityVertexStreamFormat.h"
#include "Views/Rows/ActivityBarColumns.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

// The whole 128 x 128 output is the row: 1,000 ns per pixel from a visible start far from 0 (so the 64-bit
// arithmetic matters), lanes of 24 pixels.
constexpr int64_t kVisibleStart = 1'000'000'000'000;
// 128,000 ns over 128 pixels gives 1,000 ns per pixel, so a bar starting 10,000 ns after the
// visible start begins at column 10.
constexpr int64_t kSpan = 128'000;
// Lanes count up from the output's bottom edge: depth 0 takes rows [104, 128), depth 4 takes rows
// [8, 32).
constexpr int32_t kLanePixels = 24;
// The output's size (the fixture's kSize), which the row fills.
constexpr uint32_t kRowSize = 128;
// Opaque black, so every pixel outside a bar is expected to read (0, 0, 0).
constexpr Colour kBackground{0.0f, 0.0f, 0.0f, 1.0f};
// As the program draws them (the edge darkening and the dimming outside a highlight).
constexpr float kEdge = 0.7f;
// Multiplies the colour of a bar that a highlight does not meet, as the highlight test's shades
// use it.
constexpr float kDimmed = 0.4f;

// One bar of the test: start is relative to kVisibleStart, depth picks the lane and colour is 8
// bits per channel.
struct Bar
{
    int64_t start = 0; // ns from the visible start
    int64_t duration = 0;
    uint8_t depth = 0;
    std::array<uint8_t, 3> colour{};
};

ActivityInstance MakeInstance(const Bar& bar)
{
    // The 64-bit times are split into high and low 32-bit halves. For the visible start itself,
    // 1,000,000,000,000 gives high 232 and low 3,567,587,328, so the low half alone would lose the
    // position.
    const auto start = uint64_t(kVisibleStart + bar.start);
    const auto duration = uint64_t(bar.duration);
    ActivityInstance instance{};
    instance.startHigh = uint32_t(start >> 32);
    instance.startLow = uint32_t(start);
    instance.durationHigh = uint32_t(duration >> 32);
    instance.durationLow = uint32_t(duration);
    instance.red = bar.colour[0];
    instance.green = bar.colour[1];
    instance.blue = bar.colour[2];
    instance.depth = bar.depth;
    return instance;
}

// The pixel rows [top, bottom) of a lane.
std::pair<uint32_t, uint32_t> LaneRows(uint8_t depth)
{
    // Subtracts from the row's bottom because depth counts upward. Depth 1 gives bottom 128 - 24 =
    // 104 and rows [80, 104).
    const auto bottom = kRowSize - uint32_t(depth) * kLanePixels;
    return {bottom - kLanePixels, bottom};
}

// A highlight rectangle given in pixels, as device coordinates of the row.
std::array<float, 4> ToDevice(const std::array<float, 4>& pixels)
{
    // Maps pixel p to 2p / 128 - 1. For example, 15.5 becomes -0.7578125 and 128 becomes 1.0, the
    // row's far edge.
    return {2.0f * pixels[0] / float(kRowSize) - 1.0f, 2.0f * pixels[1] / float(kRowSize) - 1.0f,
            2.0f * pixels[2] / float(kRowSize) - 1.0f, 2.0f * pixels[3] / float(kRowSize) - 1.0f};
}

// Adds to the GPU fixture the drawing and checking helpers that the activity channel tests share.
class ActivityChannelsTest : public ViewProgramsGpuTest
{
protected:
    // Where the instances come from: this frame's streaming memory (running activities, hot-path rows) or a device
    // buffer shared with other channels, as the session store uploads completed activities.
    enum class Source : uint8_t
    {
        Streaming,
        // Drawn through UploadAfterAnotherChannel, so the instances start at a nonzero byte offset
        // in their buffer.
        DeviceBuffer,
    };

    // LaneRows, ToDevice and the uniforms use kRowSize or kSize interchangeably, which only holds
    // while the two are equal.
    static_assert(kSize == kRowSize);

    // Draws the bars in one instanced draw with the uniforms of the row, the highlight when given (in pixels).
    std::vector<uint8_t> DrawBars(const std::vector<Bar>& bars, const std::optional<std::array<float, 4>>& highlight,
                                  int64_t span = kSpan, Source source = Source::Streaming)
    {
        std::vector<ActivityInstance> instances;
        for(const Bar& bar : bars)
        {
            instances.push_back(MakeInstance(bar));
        }
        ActivityUniforms uniforms;
        uniforms.visibleStart = kVisibleStart;
        uniforms.span = span;
        // Integer division: 128,000 / 128 gives 1,000. A span of 0 gives 0 and a span of -128,000
        // gives -1,000, which are the cases AnEmptyOrReversedVisibleSpanDrawsNoBar covers.
        uniforms.nsPerPixel = span / int64_t(kSize);
        uniforms.inverseWidth = 1.0f / float(kSize);
        uniforms.ndcPerPixel = 2.0f / float(kSize);
        // -2 * 24 / 128 = -0.375 device units per lane. The sign is negative so that each deeper
        // lane is drawn higher in the image, matching LaneRows.
        uniforms.laneHeight = -2.0f * float(kLanePixels) / float(kSize);
        uniforms.constantOne = 1.0f;
        if(highlight)
        {
            const std::array<float, 4> device = ToDevice(*highlight);
            // The four highlight corners go into the uniform array in the order x0, y0, x1, y1,
            // already in device coordinates.
            std::copy(device.begin(), device.end(), uniforms.highlight);
            uniforms.hasHighlight = 1;
            uniforms.highlightLaneHeight = uniforms.laneHeight;
            uniforms.highlightConstant = 1.0f - 2.0f / float(kSize);
        }
        // ASSERT failures inside the lambda return only from the lambda, so a failed setup leaves
        // the frame undrawn and shows up as pixel mismatches afterwards.
        const bool rendered = RenderFrame(
            kBackground,
            [&](PassProcessorGfx& processor)
            {
                ASSERT_TRUE(processor.SetupPipelineSingleStream(kActivityChannelsProgram,
                                                                MakeActivityVertexStreamFormat(), RenderState{}));
                // A fresh transient uniform block each frame. It must be filled before
                // BindUniforms takes it at At(0, 0).
                const SoftAllocation block = processor.GetTransientAllocator().AllocateUniformData<ActivityUniforms>();
                ASSERT_NE(block.address, nullptr);
                std::memcpy(block.address, &uniforms, sizeof(uniforms));
                UniformBindings bindings;
                bindings.At(0, 0).SetStreamedUniforms(block);
                ASSERT_TRUE(processor.BindUniforms(bindings));
                if(source == Source::Streaming)
                {
                    ASSERT_TRUE(processor.BindStreamingVertexBuffer(
                        Stream(processor, std::span<const ActivityInstance>(instances))));
                }
                else
                {
                    ASSERT_TRUE(processor.BindHardwareVertexBuffer(UploadAfterAnotherChannel(instances)));
                }
                // One instance per bar, each drawn with kActivityVerticesPerInstance vertices.
                Draw(processor, kActivityVerticesPerInstance, uint32_t(instances.size()));
            });
        EXPECT_TRUE(rendered);
        return ReadPixels();
    }

    // The instances uploaded into one device buffer behind another channel's instance, and the range of them, as
    // the session store keeps a channel's part of a block's buffer.
    VertexHandle UploadAfterAnotherChannel(const std::vector<ActivityInstance>& instances)
    {
        // A full-width white bar in lane 0 sits before the channel's instances. If the byte offset
        // below were ignored, it would be drawn over lane 0, and the image would differ from the
        // streamed one.
        std::vector<ActivityInstance> block(1, MakeInstance({0, kSpan, 0, {255, 255, 255}}));
        block.insert(block.end(), instances.begin(), instances.end());
        TransferManager& transfers = *Engine().GetTransferManager();
        const StagingHandle staging =
            Engine().GetBufferManager()->CreateStagingBuffer(block.size() * sizeof(ActivityInstance));
        EXPECT_TRUE(staging.IsValid());
        std::memcpy(staging.GetAddress(), block.data(), block.size() * sizeof(ActivityInstance));
        VertexHandle buffer = transfers.FinishVertexTransfer(transfers.StartVertexTransfer(staging));
        EXPECT_TRUE(buffer.IsValid());
        // Moves the view one instance stride past the leading instance and limits its size to the
        // channel's own instances, so only those are drawn.
        buffer.SetByteOffset(buffer.GetByteOffset() + sizeof(ActivityInstance));
        buffer.SetByteSize(instances.size() * sizeof(ActivityInstance));
        return buffer;
    }

    // Checks every pixel of the bar's lane against the bar: inside its columns the colour times `shade`, with the
    // top row and (for bars of 3 columns and more) the left column darkened; outside them the background.
    void ExpectBar(const std::vector<uint8_t>& pixels, const Bar& bar, float shade)
    {
        // Expected columns for the same span and output width that DrawBars passes in its
        // uniforms.
        const std::optional<ActivityBarColumns> columns = ActivityBarColumns::Compute(
            kVisibleStart + bar.start, bar.duration, Timespan{kVisibleStart, kVisibleStart + kSpan}, float(kSize));
        const Colour colour{bar.colour[0] / 255.0f, bar.colour[1] / 255.0f, bar.colour[2] / 255.0f, 1.0f};
        const auto [top, bottom] = LaneRows(bar.depth);
        int mismatches = 0;
        for(uint32_t y = top; y < bottom; ++y)
        {
            for(uint32_t x = 0; x < kSize; ++x)
            {
                // Without columns (a bar outside the row), the whole lane must be background.
                const bool inside = columns && int32_t(x) >= columns->left && int32_t(x) < columns->right;
                // The top row of a bar is always darkened. The left column is darkened only at 3
                // or more columns, so a bar on columns 80 to 82 (2 wide) has no dark column.
                const bool edge =
                    inside && (y == top || (columns->right - columns->left >= 3 && int32_t(x) == columns->left));
                const std::array<int, 3> expected =
                    inside ? Rgb(colour, shade * (edge ? kEdge : 1.0f)) : Rgb(kBackground);
                const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, y));
                // Every mismatch is counted, but only the first five are reported, so one broken
                // bar does not flood the output.
                if(!IsNear(pixel, expected) && ++mismatches <= 5)
                {
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << Describe(pixel) << " instead of "
                                  << Describe(expected);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
};

TEST_F(ActivityChannelsTest, BarsCoverTheColumnsFromTheFloorOfTheirStartToTheCeilingOfTheirEndInTheirLane)
{
    struct Case
    {
        const char* name;
        Bar bar;
        std::optional<std::pair<int32_t, int32_t>> columns; // as ActivityBarColumns states them
    };
    // Worked examples: 40,500 + 11,800 ends at 52,300, so the columns run from floor 40 to ceil
    // 53. 120,250 + 7,750 ends at 128,000, which gives 128. A bar at 200,000 starts past the row's
    // end at 128,000 and gets no columns.
    const std::vector<Case> cases = {
        {"edges on whole pixels", {10'000, 20'000, 0, {200, 100, 50}}, {{10, 30}}},
        {"fractional edges widen to whole columns", {40'500, 11'800, 1, {50, 200, 100}}, {{40, 53}}},
        {"a bar of 1 ns still shows as one column", {60'700, 1, 0, {250, 250, 0}}, {{60, 61}}},
        {"a bar of no duration on a pixel edge", {70'000, 0, 2, {0, 120, 250}}, {{70, 71}}},
        {"two columns wide: no edge column", {80'200, 1'500, 3, {180, 0, 180}}, {{80, 82}}},
        {"leaving the row on the left", {-5'000'000'000, 5'000'003'000, 4, {120, 220, 220}}, {{-1, 3}}},
        {"ending in the row's last column", {120'250, 7'750, 2, {90, 90, 250}}, {{120, 128}}},
        {"right of the row", {200'000, 10'000, 0, {255, 255, 255}}, std::nullopt},
    };
    std::vector<Bar> bars;
    for(const Case& test : cases)
    {
        const std::optional<ActivityBarColumns> columns =
            ActivityBarColumns::Compute(kVisibleStart + test.bar.start, test.bar.duration,
                                        Timespan{kVisibleStart, kVisibleStart + kSpan}, float(kSize));
        // Checks first that both sides have or lack columns, so the dereference below is only
        // reached when both exist.
        ASSERT_EQ(columns.has_value(), test.columns.has_value()) << test.name;
        if(columns)
        {
            EXPECT_EQ(std::make_pair(columns->left, columns->right), *test.columns) << test.name;
        }
        bars.push_back(test.bar);
    }

    // All cases are drawn in a single frame, so bars that share a lane must not disturb each
    // other's columns.
    const std::vector<uint8_t> pixels = DrawBars(bars, std::nullopt);
    SaveTestImage(pixels, "ActivityChannelsBars");

    // Each case has a lane and columns of its own, so every bar is checked in its whole lane apart from the bars
    // sharing it: the lane's pixels outside all of that lane's bars are background.
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<Bar> lane;
        for(const Case& other : cases)
        {
            if(other.bar.depth == test.bar.depth)
            {
                lane.push_back(other.bar);
            }
        }
        // Lanes 1, 3 and 4 hold one case each and are checked whole. Lanes 0 and 2 hold several
        // bars and take the narrower check below.
        if(lane.size() == 1)
        {
            ExpectBar(pixels, test.bar, 1.0f);
            continue;
        }
        // Shared lanes: only the bar's own columns and the column on either side.
        const Colour colour{test.bar.colour[0] / 255.0f, test.bar.colour[1] / 255.0f, test.bar.colour[2] / 255.0f,
                            1.0f};
        // The bar right of the row has nothing of its own to check in its shared lane.
        if(!test.columns)
        {
            continue;
        }
        const auto [top, bottom] = LaneRows(test.bar.depth);
        // The lane's middle row avoids the darkened top row, which the second check below covers.
        const uint32_t middle = (top + bottom) / 2;
        const auto [left, right] = *test.columns;
        // Scans one column either side of the bar, clamped to the output. The columns -1 to 3 give
        // x = 0 to 3.
        for(int32_t x = std::max(left - 1, 0); x <= std::min(right, int32_t(kSize) - 1); ++x)
        {
            const bool inside = x >= left && x < right;
            const bool edge = inside && right - left >= 3 && x == left;
            const std::array<int, 3> expected = inside ? Rgb(colour, edge ? kEdge : 1.0f) : Rgb(kBackground);
            EXPECT_TRUE(IsNear(Rgb(PixelAt(pixels, uint32_t(x), middle)), expected))
                << "column " << x << ": " << Describe(Rgb(PixelAt(pixels, uint32_t(x), middle)));
            EXPECT_TRUE(IsNear(Rgb(PixelAt(pixels, uint32_t(x), top)), inside ? Rgb(colour, kEdge) : Rgb(kBackground)))
                << "top row, column " << x;
        }
    }
}

TEST_F(ActivityChannelsTest, BarsFromAChannelsPartOfADeviceBufferDrawAsFromStreamingMemory)
{
    const std::vector<Bar> bars = {
        {10'000, 20'000, 0, {200, 100, 50}}, {40'500, 11'800, 1, {50, 200, 100}}, {60'700, 1, 2, {250, 250, 0}}};

    const std::vector<uint8_t> streamed = DrawBars(bars, std::nullopt);
    const std::vector<uint8_t> uploaded = DrawBars(bars, std::nullopt, kSpan, Source::DeviceBuffer);
    SaveTestImage(uploaded, "ActivityChannelsDeviceBuffer");

    // Byte-for-byte equality with the streamed image shows the buffer offset and size were
    // honoured.
    EXPECT_TRUE(uploaded == streamed);
    // Confirms a bar was really drawn, so two blank images cannot pass the comparison above.
    ExpectBar(uploaded, bars[1], 1.0f);
}

TEST_F(ActivityChannelsTest, AnEmptyOrReversedVisibleSpanDrawsNoBar)
{
    // With a valid span, the first bar would cover every column of lane 0 and the zero-duration
    // one would still take a column, so any drawn pixel means the span was not rejected.
    const std::vector<Bar> bars = {{-1'000, 200'000, 0, {200, 100, 50}}, {0, 0, 1, {50, 200, 100}}};
    for(const int64_t span : {int64_t(0), int64_t(-128'000)})
    {
        SCOPED_TRACE(span);
        const std::vector<uint8_t> pixels = DrawBars(bars, std::nullopt, span);

        int drawn = 0;
        for(uint32_t y = 0; y < kSize; ++y)
        {
            for(uint32_t x = 0; x < kSize; ++x)
            {
                drawn += Rgb(PixelAt(pixels, x, y)) != Rgb(kBackground) ? 1 : 0;
            }
        }
        EXPECT_EQ(drawn, 0);
    }
}

TEST_F(ActivityChannelsTest, AHighlightKeepsTheBarsItMeetsAndDimsTheOthers)
{
    // Lane 0 takes rows [104, 128), lane 1 rows [80, 104) and lane 2 rows [56, 80). The highlight
    // boxes below are placed against these.
    const Bar bottomLeft{10'000, 20'000, 0, {200, 100, 50}};  // columns 10-30, lane 0
    const Bar bottomRight{35'000, 15'000, 0, {50, 200, 100}}; // columns 35-50, lane 0
    const Bar middle{40'000, 13'000, 1, {250, 250, 0}};       // columns 40-53, lane 1
    const Bar top{40'000, 20'000, 2, {0, 120, 250}};          // columns 40-60, lane 2
    const std::vector<Bar> bars = {bottomLeft, bottomRight, middle, top};
    struct Case
    {
        const char* name;
        std::optional<std::array<float, 4>> highlight; // x0, y0, x1, y1 in pixels
        std::array<float, 4> shades;                   // of the four bars
    };
    // The box from 30 to 40 in lane 1's rows only touches middle's left edge at column 40, so it
    // meets nothing. The box from 45 to 47 over rows 90 to 110 crosses lanes 1 and 0 and meets
    // bottomRight (35 to 50) and middle (40 to 53).
    const std::vector<Case> cases = {
        {"no highlight", std::nullopt, {1, 1, 1, 1}},
        {"a box inside the first bar's lane", {{15.5f, 110.0f, 20.0f, 120.0f}}, {1, kDimmed, kDimmed, kDimmed}},
        {"a box drawn backwards meets the same bars", {{20.0f, 120.0f, 15.5f, 110.0f}}, {1, kDimmed, kDimmed, kDimmed}},
        {"a box ending on the middle bar's left edge",
         {{30.0f, 85.0f, 40.0f, 95.0f}},
         {kDimmed, kDimmed, kDimmed, kDimmed}},
        {"a box over two lanes", {{45.0f, 90.0f, 47.0f, 110.0f}}, {kDimmed, 1, 1, kDimmed}},
        // The hot path's marker: the selected time from the selected y down to the row's bottom.
        {"a zero-width marker down from the middle lane", {{45.5f, 92.0f, 45.5f, 128.0f}}, {kDimmed, 1, 1, kDimmed}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<uint8_t> pixels = DrawBars(bars, test.highlight);
        // The image name carries the case's index in cases, so each saved image is distinct.
        SaveTestImage(pixels, std::string("ActivityChannelsHighlight") + std::to_string(&test - cases.data()));

        for(size_t index = 0; index < bars.size(); ++index)
        {
            const Bar& bar = bars[index];
            const auto [laneTop, laneBottom] = LaneRows(bar.depth);
            const std::optional<ActivityBarColumns> columns = ActivityBarColumns::Compute(
                kVisibleStart + bar.start, bar.duration, Timespan{kVisibleStart, kVisibleStart + kSpan}, float(kSize));
            ASSERT_TRUE(columns.has_value());
            const Colour colour{bar.colour[0] / 255.0f, bar.colour[1] / 255.0f, bar.colour[2] / 255.0f, 1.0f};
            // Samples column left + 1 in the lane's middle row, clear of the darkened left column
            // and top row. For bottomLeft this is pixel (11, 116).
            const uint32_t x = uint32_t(columns->left + 1);
            const uint32_t y = (laneTop + laneBottom) / 2;
            const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, y));
            EXPECT_TRUE(IsNear(pixel, Rgb(colour, test.shades[index])))
                << "bar " << index << ": " << Describe(pixel) << " instead of "
                << Describe(Rgb(colour, test.shades[index]));
        }
    }
}

} // namespace
} // namespace orle::view_programs_test
