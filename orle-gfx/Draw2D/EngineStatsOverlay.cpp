/*
 * Draws the engine's statistics and one usage bar per memory heap over a single output. Setup
 * picks the output with the largest pixel area and declares it as the attachment with no clear
 * value, so the overlay lands on what the output already holds. Each frame, Render reads the heap
 * figures and the engine's three statistics texts, then draws them through a Canvas2D whose sizes
 * come from the viewport and the output scale. The heap figures come from the budget source when
 * one is set, and from the device otherwise.
 */
#include "Draw2D/EngineStatsOverlay.h"

#include "Draw2D/Canvas2D.h"
#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/FontManager.h"
#include "Engine/FrameData.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/OutputSetup.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <cmath>
#include <string>

namespace orle
{

namespace
{

// Distance of the texts and of the first heap line from the output's edges, pixels.
constexpr float kEdgeMargin = 8.0f;

// Canvas colours as red, green, blue, alpha. The three segment colours mark the usage ranges that
// DrawMemoryBar chooses between.
constexpr Canvas2D::Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Canvas2D::Colour kBarBackground{0.08f, 0.07f, 0.09f, 1.0f};
constexpr Canvas2D::Colour kUnlitSegment{0.24f, 0.21f, 0.27f, 1.0f};
constexpr Canvas2D::Colour kGreenSegment{0.05f, 0.5f, 0.05f, 1.0f};
constexpr Canvas2D::Colour kYellowSegment{0.5f, 0.5f, 0.05f, 1.0f};
constexpr Canvas2D::Colour kRedSegment{0.5f, 0.05f, 0.05f, 1.0f};
constexpr int kSegmentCount = 10;

} // namespace

EngineStatsOverlay::EngineStatsOverlay(GraphicsEngine& engine, FontManager& fontManager)
    : m_engine(&engine)
    , m_fontManager(&fontManager)
{
}

void EngineStatsOverlay::Setup(PassBuilder& builder, FrameData& frameData)
{
    const OutputSetup* outputs = frameData.Get<OutputSetup>();
    if(outputs == nullptr || outputs->count == 0)
    {
        return;
    }
    // Capped at the array's size, so a count above kMaxOutputs never reads past entries.
    const uint64_t count = std::min<uint64_t>(outputs->count, OutputSetup::kMaxOutputs);
    size_t largest = 0;
    uint32_t largestArea = outputs->entries[0].width * outputs->entries[0].height;
    for(size_t index = 1; index < count; ++index)
    {
        // The product in 32 bits, as the outputs' sizes are kept; a later output wins only when strictly larger.
        const uint32_t area = outputs->entries[index].width * outputs->entries[index].height;
        if(area > largestArea)
        {
            largest = index;
            largestArea = area;
        }
    }
    (void)builder.UseOutputImage(outputs->entries[largest].image, std::nullopt,
                                 vk::PipelineStageFlagBits2::eColorAttachmentOutput);
}

void EngineStatsOverlay::Render(PassProcessorGfx& processor, FrameData& /*frameData*/)
{
    const PassProcessorGfx::Rectangle& viewport = processor.GetViewport();
    // Widths and heights come from the viewport, and every text and bar position below is measured
    // against them.
    const float width = float(viewport.x1 - viewport.x0);
    const float height = float(viewport.y1 - viewport.y0);
    const float scale = processor.GetOutputScale();

    // Read once per frame. A set budget source replaces the device. With neither a source nor a
    // device the list is empty, and no heap lines are drawn.
    const std::vector<HeapBudget> heaps = m_budgetSource ? m_budgetSource() : ReadDeviceBudgets();
    String engineText;
    String deviceText;
    String memoryTypesText;
    m_engine->GetStatistics(&engineText, &deviceText, &memoryTypesText);

    Canvas2D canvas(processor);
    // Filled before anything else so that the texts and bars are drawn on top of it.
    canvas.color = backgroundColour;
    const Canvas2D::Rectangle whole{0.0f, 0.0f, width, height};
    canvas.FillRectangles(std::span(&whole, 1));

    canvas.color = kWhite;
    // The pixel size follows the output scale and is truncated: fontSize 11 at scale 1.5 gives
    // 16.5, so 16.
    canvas.font = m_fontManager->GetFont(EmbeddedFonts::GetMono(), 0, int32_t(float(fontSize) * scale));
    (void)canvas.DrawText(engineText, kEdgeMargin, kEdgeMargin, 0.0f, TextAnchor::TopLeft, TextJustify::Left);
    (void)canvas.DrawText(deviceText, width * 0.5f, height - kEdgeMargin, 0.0f, TextAnchor::BottomCenter,
                          TextJustify::Center);
    (void)canvas.DrawText(memoryTypesText, width - kEdgeMargin, kEdgeMargin, 0.0f, TextAnchor::TopRight,
                          TextJustify::Right);

    // Heap lines stack down the centre from the top margin. y grows first by what DrawText returns
    // for the line, then by the height of that heap's bar.
    float y = kEdgeMargin;
    for(size_t index = 0; index < heaps.size(); ++index)
    {
        canvas.color = kWhite;
        y += canvas.DrawText(MakeHeapLine(index, heaps[index]), width * 0.5f, y, 0.0f, TextAnchor::TopCenter,
                             TextJustify::Left);
        y += DrawMemoryBar(canvas, width * 0.5f, y, heaps[index].usage, heaps[index].budget, scale);
    }
}

String EngineStatsOverlay::MakeHeapLine(size_t index, const HeapBudget& heap)
{
    // The shift by 20 divides by 1048576 and drops the fraction: 3000000 bytes used out of a
    // budget of 1610612736 gives "Heap 0 - 2/1536".
    return String("Heap " + std::to_string(index) + " - " + std::to_string(heap.usage >> 20) + "/" +
                  std::to_string(heap.budget >> 20));
}

float EngineStatsOverlay::DrawMemoryBar(Canvas2D& canvas, float centreX, float top, uint64_t used, uint64_t budget,
                                        float scale)
{
    // At scale 1 these give 6, 2 and 28. At scale 1.5 they give 9, 3 and 42, because each is
    // floored separately.
    const float segmentWidth = std::floor(6.0f * scale);
    const float gap = std::floor(2.0f * scale);
    const float segmentHeight = std::floor(28.0f * scale);
    // Eleven gaps: one left of each of the ten segments and one after the last. At scale 1 that is
    // 22 + 60 = 82 wide and 4 + 28 = 32 high.
    const float barWidth = 11.0f * gap + float(kSegmentCount) * segmentWidth;
    const float barHeight = 2.0f * gap + segmentHeight;
    // Floored so that the bar's left edge, and with it every segment edge, falls on a whole
    // coordinate.
    const float left = std::floor(centreX - barWidth * 0.5f);

    canvas.color = kBarBackground;
    const Canvas2D::Rectangle bar{left, top, left + barWidth, top + barHeight};
    canvas.FillRectangles(std::span(&bar, 1));

    // A budget of 0 gives a ratio of 0. That picks green but lights no segment.
    const float ratio = budget != 0 ? float(used) / float(budget) : 0.0f;
    // A ratio of exactly 0.6 is yellow and exactly 0.8 is red. Usage over budget is red with every
    // segment lit.
    const Canvas2D::Colour& lit = ratio < 0.6f ? kGreenSegment : (ratio < 0.8f ? kYellowSegment : kRedSegment);
    for(int segment = 0; segment < kSegmentCount; ++segment)
    {
        // Segment i is lit above 0.1 i + 0.05. With used 700 and budget 1000 the ratio is 0.7, so
        // segments 0 to 6 (thresholds up to 0.65) are lit and segments 7 to 9 are not.
        canvas.color = ratio > float(segment) * 0.1f + 0.05f ? lit : kUnlitSegment;
        const float segmentLeft = left + gap + float(segment) * (gap + segmentWidth);
        const Canvas2D::Rectangle rectangle{segmentLeft, top + gap, segmentLeft + segmentWidth,
                                            top + gap + segmentHeight};
        canvas.FillRectangles(std::span(&rectangle, 1));
    }
    return barHeight;
}

std::vector<EngineStatsOverlay::HeapBudget> EngineStatsOverlay::ReadDeviceBudgets() const
{
    std::vector<HeapBudget> heaps;
    const VulkanDevice* device = m_engine->GetDevice();
    if(device == nullptr)
    {
        return heaps;
    }
    const uint32_t heapCount = device->GetPhysicalDevice().GetMemoryProperties().memoryHeapCount;
    const vk::PhysicalDeviceMemoryBudgetPropertiesEXT budget = device->GetMemoryBudget();
    // Capped at VK_MAX_MEMORY_HEAPS, the length of the budget structure's arrays, so a larger
    // reported count cannot index past them.
    for(uint32_t heap = 0; heap < heapCount && heap < VK_MAX_MEMORY_HEAPS; ++heap)
    {
        heaps.push_back(HeapBudget{budget.heapUsage[heap], budget.heapBudget[heap]});
    }
    return heaps;
}

} // namespace orle
