#include "Views/HotPath/HotPathRowDrawing.h"

#include "Data/Store/HotPath.h"
#include "Draw2D/Canvas2D.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "Views/Rows/ActivityBarColumns.h"

#include <span>

namespace orle
{

namespace
{

// From this size on, a bar gives up its last column and its lane's top line as a gap.
constexpr int32_t kGapFrom = 3;

} // namespace

HotPathRowDrawing::HotPathRowDrawing(const HotPath& hotPath, uint64_t root, Timespan window)
    : m_hotPath(&hotPath)
    , m_root(root)
    , m_window(window)
{
}

std::vector<HotPathRowDrawing::Bar> HotPathRowDrawing::LayOutBars(int32_t width, int32_t height, int32_t lanePx) const
{
    std::vector<Bar> bars;
    if(m_window.end > m_window.begin && width > 0 && height > 0 && lanePx > 0 && m_root < m_hotPath->GetNodes().size())
    {
        AppendBars(m_root, 0, 0, width, height, lanePx, bars);
    }
    return bars;
}

void HotPathRowDrawing::AppendBars(uint64_t node, int32_t depth, int64_t start, int32_t width, int32_t height,
                                   int32_t lanePx, std::vector<Bar>& bars) const
{
    const int64_t laneBottom = int64_t(height) - int64_t(depth) * lanePx;
    if(laneBottom <= 0)
    {
        return;
    }
    const int32_t bottom = int32_t(laneBottom);
    const int32_t top = bottom - lanePx + (lanePx >= kGapFrom ? 1 : 0);
    for(const uint64_t child : m_hotPath->GetNode(node).children)
    {
        const HotPath::Node& childNode = m_hotPath->GetNode(child);
        const std::optional<ActivityBarColumns> columns =
            ActivityBarColumns::Compute(start, childNode.time, m_window, float(width));
        if(columns.has_value())
        {
            const int32_t right = columns->right - (columns->right - columns->left >= kGapFrom ? 1 : 0);
            bars.push_back({child, depth, columns->left, right, top, bottom, childNode.colour});
            AppendBars(child, depth + 1, start, width, height, lanePx, bars);
        }
        start += childNode.time;
    }
}

void HotPathRowDrawing::DrawActivities(PassProcessorGfx& processor, int32_t lanePx) const
{
    const PassProcessorGfx::Rectangle& row = processor.GetViewport();
    const std::vector<Bar> bars = LayOutBars(row.x1 - row.x0, row.y1 - row.y0, lanePx);
    Canvas2D canvas(processor);
    for(const Bar& bar : bars)
    {
        const Canvas2D::Rectangle rectangle{float(bar.left), float(bar.top), float(bar.right), float(bar.bottom)};
        canvas.color = {float(bar.colour[0]) / 255.0f, float(bar.colour[1]) / 255.0f, float(bar.colour[2]) / 255.0f,
                        1.0f};
        canvas.FillRectangles(std::span(&rectangle, 1));
    }
}

} // namespace orle
