#include "State/ActionHotPathSelect.h"

#include "Data/Store/HotPath.h"
#include "Data/Store/SessionRecords.h"
#include "State/HotPathSpan.h"
#include "State/MakeWritable.h"
#include "State/MetricsState.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"

namespace orle
{

namespace
{

// part / whole in double, stored in single precision; 0 of nothing is 0 rather than a NaN.
float Share(int64_t part, int64_t whole)
{
    return whole == 0 ? 0.0f : float(double(part) / double(whole));
}

} // namespace

ActionHotPathSelect::ActionHotPathSelect(int64_t time, int32_t y)
    : m_time(time)
    , m_y(y)
{
}

bool ActionHotPathSelect::Apply(StateSnapshot& snapshot)
{
    HotPathSelectionState* selection = MakeWritable(snapshot.hotPathSelection);
    if(selection == nullptr)
    {
        return false;
    }
    selection->Clear();
    selection->time = m_time;
    selection->y = m_y;

    const std::shared_ptr<const HotPath> hotPath = snapshot.hotPath ? snapshot.hotPath->hotPath : nullptr;
    if(hotPath == nullptr || !FindHotPathSpan(snapshot).has_value() || !snapshot.session || !snapshot.session->metrics)
    {
        return false;
    }
    const std::optional<Row> row = FindRow(*snapshot.session->metrics);
    if(!row.has_value())
    {
        return false;
    }
    const auto root = hotPath->GetRoots().find(row->channelId);
    if(root == hotPath->GetRoots().end() || root->second >= hotPath->GetNodes().size())
    {
        return false;
    }

    // Level 0 is the lane at the row's bottom. A theme without a positive lane height has only that one.
    const int32_t activityHeight = StateTheme::GetActivityHeight();
    const int64_t level = activityHeight > 0 ? (row->top + row->height - m_y) / activityHeight : 0;
    const std::optional<uint64_t> found = FindNode(*hotPath, root->second, level);
    if(!found.has_value())
    {
        return true;
    }

    const std::vector<HotPath::Node>& nodes = hotPath->GetNodes();
    const int64_t rootTime = nodes[root->second].time;
    const HotPath::Node& node = nodes[*found];
    for(const uint64_t child : node.children)
    {
        selection->AddChild(nodes[child].text, Share(nodes[child].time, rootTime));
    }
    // The stack runs from the node up to the root's child; the root stands for the whole channel and is not listed.
    for(uint64_t index = *found; index < nodes.size() && nodes[index].parent != HotPath::kNoParent;
        index = nodes[index].parent)
    {
        const HotPath::Node& entry = nodes[index];
        int64_t childrenTime = 0;
        for(const uint64_t child : entry.children)
        {
            childrenTime = SaturatingAdd(childrenTime, nodes[child].time);
        }
        selection->AddStackEntry(entry.text, Share(entry.time, rootTime), Share(childrenTime, entry.time));
    }
    return true;
}

std::optional<ActionHotPathSelect::Row> ActionHotPathSelect::FindRow(const MetricsState& metrics) const
{
    int64_t top = 0;
    for(const Metric& metric : metrics.rows)
    {
        const int64_t bottom = top + metric.height;
        const uint16_t* channelId = metric.GetChannelId();
        if(channelId != nullptr && top < m_y && m_y < bottom)
        {
            return Row{*channelId, top, metric.height};
        }
        top = bottom;
    }
    return std::nullopt;
}

std::optional<uint64_t> ActionHotPathSelect::FindNode(const HotPath& hotPath, uint64_t root, int64_t level) const
{
    const std::vector<HotPath::Node>& nodes = hotPath.GetNodes();
    uint64_t current = root;
    // The offset of the current level's first node; descending keeps it, since a node's children start where it
    // starts.
    int64_t offset = 0;
    for(int64_t step = 0; step <= level; ++step)
    {
        std::optional<uint64_t> chosen;
        for(const uint64_t child : nodes[current].children)
        {
            const int64_t childEnd = SaturatingAdd(offset, nodes[child].time);
            if(childEnd >= m_time)
            {
                chosen = child;
                break;
            }
            offset = childEnd;
        }
        if(!chosen.has_value() || *chosen >= nodes.size())
        {
            return std::nullopt;
        }
        current = *chosen;
    }
    return current;
}

} // namespace orle
