#include "State/MetricsState.h"

#include "State/StateTheme.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orle
{

namespace
{

// The row whose band [top, top + height) contains y, with the rows laid out from firstTop; the row's bottom goes
// to bottom. Null when none does. Summed in 64 bits, so no list of heights can overflow the layout.
const Metric* FindRowAt(const std::vector<Metric>& rows, int64_t firstTop, float y, int64_t& bottom)
{
    int64_t top = firstTop;
    for(const Metric& row : rows)
    {
        const int64_t rowBottom = top + row.height;
        if(float(top) <= y && y < float(rowBottom))
        {
            bottom = rowBottom;
            return &row;
        }
        top = rowBottom;
    }
    return nullptr;
}

} // namespace

int32_t MetricsState::GetMaxScroll() const
{
    int64_t totalHeight = 0;
    for(const Metric& row : rows)
    {
        totalHeight += row.height;
    }
    const int64_t visibleHeight = std::max<int64_t>(0, int64_t(timelineHeight) - StateTheme::GetTimebarHeight());
    return int32_t(std::clamp<int64_t>(totalHeight - visibleHeight, 0, std::numeric_limits<int32_t>::max()));
}

bool MetricsState::RemoveMetric(int32_t id)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const Metric& row) { return row.id == id; });
    if(found == rows.end())
    {
        return false;
    }
    rows.erase(found);
    scroll = ClampScroll(scroll);
    return true;
}

Metric* MetricsState::FindMetric(int32_t id)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const Metric& row) { return row.id == id; });
    return found != rows.end() ? &*found : nullptr;
}

const Metric* MetricsState::FindMetric(int32_t id) const
{
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const Metric& row) { return row.id == id; });
    return found != rows.end() ? &*found : nullptr;
}

int32_t MetricsState::ClampScroll(int32_t offset) const
{
    const int32_t maxScroll = GetMaxScroll();
    if(offset > maxScroll)
    {
        return maxScroll;
    }
    return offset < 0 ? 0 : offset;
}

int32_t MetricsState::GetDepthAt(float y) const
{
    int64_t bottom = 0;
    const int64_t firstTop = int64_t(StateTheme::GetTimebarHeight()) - scroll;
    if(FindRowAt(rows, firstTop, y, bottom) == nullptr || bottom == 0)
    {
        return 0;
    }
    // A theme without a positive lane height has no lanes to tell apart.
    const int32_t activityHeight = StateTheme::GetActivityHeight();
    if(activityHeight <= 0)
    {
        return 0;
    }
    return int32_t(std::floor((float(bottom) - y) / float(activityHeight)));
}

float MetricsState::GetRowBottomAt(float y) const
{
    int64_t bottom = 0;
    const int64_t firstTop = int64_t(StateTheme::GetTimebarHeight()) - scroll;
    return FindRowAt(rows, firstTop, y, bottom) != nullptr ? float(bottom) : y;
}

} // namespace orle
