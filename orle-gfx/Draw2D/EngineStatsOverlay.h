#pragma once

#include "Core/String.h"
#include "FrameGraph/RenderPass.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace orle
{

class Canvas2D;
class FontManager;
class GraphicsEngine;

// A pass that draws the engine's statistics over the largest output of the frame: the engine text at the top left,
// the device text at the bottom centre, the memory-types text at the top right, and for every memory heap of the GPU
// a line "Heap <i> - <used>/<budget>" (whole mebibytes) with a ten-segment usage bar, stacked down the top centre.
// It draws through a Canvas2D with the embedded monospace face, over what the output already holds.
//
// Points to the engine and the font manager (not owned), which outlive it. The application makes one at start-up
// and adds it to each frame by reference while the statistics display is on. Setup and Render run on the render
// thread and read only the fields and the frame.
class EngineStatsOverlay final : public RenderPass
{
public:
    // What the device says of one memory heap, in bytes.
    struct HeapBudget
    {
        uint64_t usage = 0;
        uint64_t budget = 0;
    };
    // The heaps' usage and budgets: by default the engine's device's (all zero without VK_EXT_memory_budget).
    using BudgetSource = std::function<std::vector<HeapBudget>()>;

    EngineStatsOverlay(GraphicsEngine& engine, FontManager& fontManager);

    // Declares the largest output (width times height; the first of equal ones) as the pass's output attachment,
    // drawn over without a clear.
    void Setup(PassBuilder& builder, FrameData& frameData) override;
    void Render(PassProcessorGfx& processor, FrameData& frameData) override;
    [[nodiscard]] const char* GetName() const override { return "Engine Stats Overlay"; }

    // Replaces where the heaps' figures come from (null: the device again).
    void SetBudgetSource(BudgetSource source) { m_budgetSource = std::move(source); }

    // The heap's line: "Heap <index> - <usage in MiB>/<budget in MiB>", fractions dropped.
    [[nodiscard]] static String MakeHeapLine(size_t index, const HeapBudget& heap);
    // Draws a usage bar centred on centreX below top at output scale `scale` and returns its height. Segments are
    // floor(6 s) wide with floor(2 s) gaps and floor(28 s) high; segment i is lit when used / budget exceeds
    // 0.1 i + 0.05 (a budget of 0 lights none), in green below 60 %, yellow below 80 %, red above.
    static float DrawMemoryBar(Canvas2D& canvas, float centreX, float top, uint64_t used, uint64_t budget, float scale);

    // Filled over the whole output first; fully transparent leaves it as it is.
    std::array<float, 4> backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
    // The text's size in pixels at output scale 1.
    uint32_t fontSize = 11;

private:
    [[nodiscard]] std::vector<HeapBudget> ReadDeviceBudgets() const;

    GraphicsEngine* m_engine;   // not owned
    FontManager* m_fontManager; // not owned
    BudgetSource m_budgetSource;
};

} // namespace orle
