/*
 * Builds, per requested channel, a call tree of the activities a snapshot visits within a span,
 * then lays it out as flame-graph bars. Create posts Build to the task pool; Build gives each
 * channel a root spanning the whole window and runs a TreeBuilder over that channel's activities.
 * The builder keeps a stack from the root to the open position, creating unnamed placeholders for
 * parents not yet visited and naming them when they arrive. Each closed node is merged into an
 * earlier sibling of the same text, with the emptied slot going to a free list that NewChild
 * reuses. Once all channels are built, every level is sorted by time, largest first.
 */
#include "Data/Store/HotPath.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/TaskThreadPool.h"
#include "Data/Store/StringPool.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace orle
{

namespace
{

// The length of the part of [start, end] inside [begin, spanEnd]; 0 when they do not overlap.
int64_t ClippedTime(int64_t start, int64_t end, int64_t begin, int64_t spanEnd)
{
    // Worked example: start 5, end 20 against [10, 15] clips to 10..15 and gives 5; start 20, end
    // 30 clips both ends to 15 and gives 0.
    const int64_t clippedEnd = std::max(begin, std::min(end, spanEnd));
    const int64_t clippedStart = std::min(spanEnd, std::max(begin, start));
    return std::max<int64_t>(0, SaturatingSubtract(clippedEnd, clippedStart));
}

std::array<uint8_t, 3> ColourBytes(int32_t colour)
{
    // The packed colour holds red in the low byte, then green, then blue in bits 16 to 23.
    return {uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF), uint8_t((colour >> 16) & 0xFF)};
}

} // namespace

HotPath::HotPath(Timespan span)
    : m_span(span)
{
}

Future<std::shared_ptr<HotPath>> HotPath::Create(Timespan span, const ProfilerDataReader& snapshot,
                                                 std::span<const uint16_t> channelIds)
{
    // The task keeps its own copies: the caller's snapshot may change or go away while the build runs.
    return TaskThreadPool::GetInstance().Post(
        [span, snapshot = snapshot, channels = std::vector<uint16_t>(channelIds.begin(), channelIds.end())]()
        { return Build(span, snapshot, channels); });
}

std::shared_ptr<HotPath> HotPath::Build(Timespan span, const ProfilerDataReader& snapshot,
                                        std::span<const uint16_t> channelIds)
{
    // The constructor is private, so the shared pointer is made from a raw new rather than
    // std::make_shared.
    std::shared_ptr<HotPath> tree(new HotPath(span));
    tree->m_strings = snapshot.GetStringsMapping();
    tree->m_stringsUsedSize = snapshot.GetStringsUsedSize();
    tree->m_nodes.reserve(1024);
    for(const uint16_t channelId : channelIds)
    {
        const uint64_t root = tree->m_nodes.size();
        Node& node = tree->m_nodes.emplace_back();
        // A root's time is the full span length, however much of it the channel's activities
        // cover.
        node.time = span.end - span.begin;
        // A channel id repeated in the list maps to its last root; the earlier root stays in
        // m_nodes but is reachable from no root.
        tree->m_roots[channelId] = root;
        TreeBuilder builder(*tree, snapshot, root);
        snapshot.VisitActivities(span, channelId, builder);
    }
    // Sorting waits until every merge is done, because merging changes times and sibling lists.
    for(const auto& [channelId, root] : tree->m_roots)
    {
        tree->SortChildren(root);
    }
    return tree;
}

uint64_t HotPath::CountDescendants(const Node& node) const
{
    uint64_t count = node.children.size();
    for(const uint64_t child : node.children)
    {
        count += CountDescendants(m_nodes[child]);
    }
    return count;
}

std::span<ActivityInstance> HotPath::AppendNodeInstances(uint64_t node, uint32_t depth, int64_t start,
                                                         std::span<ActivityInstance> out) const
{
    if(depth > std::numeric_limits<uint8_t>::max())
    {
        return out;
    }
    for(const uint64_t child : m_nodes[node].children)
    {
        if(out.empty())
        {
            break;
        }
        const Node& childNode = m_nodes[child];
        out.front() = MakeActivityInstance(start, childNode.time, childNode.colour[0], childNode.colour[1],
                                           childNode.colour[2], uint8_t(depth));
        // The child's subtree starts at the child's own start, one lane up, and consumes entries
        // of out before the next sibling is written.
        out = AppendNodeInstances(child, depth + 1, start, out.subspan(1));
        // Siblings follow one another: children of 7 and 3 placed from start 100 get bars at 100
        // and 107.
        start += childNode.time;
    }
    return out;
}

uint64_t HotPath::NewChild(uint64_t parent)
{
    uint64_t index = 0;
    if(!m_freeNodes.empty())
    {
        index = m_freeNodes.back();
        m_freeNodes.pop_back();
        Node& reused = m_nodes[index];
        reused.name = 0;
        reused.text = {};
        reused.colour = {};
        reused.time = 0;
        reused.children.clear();
    }
    else
    {
        index = m_nodes.size();
        m_nodes.emplace_back();
    }
    // Nodes are addressed by index throughout, because emplace_back may reallocate m_nodes and
    // invalidate references.
    m_nodes[index].parent = parent;
    m_nodes[parent].children.push_back(index);
    return index;
}

void HotPath::MergeInto(uint64_t parent, size_t keptPosition, size_t mergedPosition)
{
    const uint64_t kept = m_nodes[parent].children[keptPosition];
    const uint64_t merged = m_nodes[parent].children[mergedPosition];
    // Damaged sessions can hold durations near the 64-bit range: sums saturate instead of wrapping negative.
    m_nodes[kept].time = SaturatingAdd(m_nodes[kept].time, m_nodes[merged].time);
    // The children are moved out first, since kept's child list grows inside the loop.
    std::vector<uint64_t> movedChildren = std::move(m_nodes[merged].children);
    m_nodes[merged].children.clear();
    for(const uint64_t child : movedChildren)
    {
        m_nodes[child].parent = kept;
        m_nodes[kept].children.push_back(child);
    }
    m_freeNodes.push_back(merged);
    std::vector<uint64_t>& siblings = m_nodes[parent].children;
    // Both callers pass mergedPosition greater than keptPosition, so this erase leaves kept at its
    // position.
    siblings.erase(siblings.begin() + std::ptrdiff_t(mergedPosition));
    // Adopted children may repeat names already under kept, so kept's whole child list is merged
    // again, which can recurse downwards.
    if(!movedChildren.empty())
    {
        MergeAllChildren(kept);
    }
}

void HotPath::MergeLastChild(uint64_t parent)
{
    const std::vector<uint64_t>& children = m_nodes[parent].children;
    if(children.size() < 2)
    {
        return;
    }
    // Only the last child is compared, because each earlier pop already merged its node, leaving
    // the earlier children distinct.
    const size_t last = children.size() - 1;
    const std::string_view text = m_nodes[children[last]].text;
    for(size_t position = 0; position < last; ++position)
    {
        if(m_nodes[children[position]].text == text)
        {
            MergeInto(parent, position, last);
            return;
        }
    }
}

void HotPath::MergeAllChildren(uint64_t parent)
{
    for(size_t kept = 0; kept < m_nodes[parent].children.size(); ++kept)
    {
        size_t other = kept + 1;
        // The size is re-read on each pass, because MergeInto erases from this list.
        while(other < m_nodes[parent].children.size())
        {
            const std::vector<uint64_t>& children = m_nodes[parent].children;
            if(m_nodes[children[kept]].text == m_nodes[children[other]].text)
            {
                MergeInto(parent, kept, other);
            }
            else
            {
                // After a merge, other is not advanced: the erase has shifted the next sibling
                // into its position.
                ++other;
            }
        }
    }
}

void HotPath::SortChildren(uint64_t node)
{
    std::vector<uint64_t>& children = m_nodes[node].children;
    // A stable sort keeps siblings of equal time in the order they were first placed.
    std::stable_sort(children.begin(), children.end(),
                     [this](uint64_t a, uint64_t b) { return m_nodes[a].time > m_nodes[b].time; });
    for(const uint64_t child : m_nodes[node].children)
    {
        SortChildren(child);
    }
}

// ---- TreeBuilder ----

HotPath::TreeBuilder::TreeBuilder(HotPath& tree, const ProfilerDataReader& snapshot, uint64_t root)
    : m_tree(tree)
    , m_snapshot(snapshot)
{
    m_stack.reserve(64);
    // The root sits at stack index 0, so an activity of depth d lives at index d + 1.
    m_stack.push_back(root);
}

void HotPath::TreeBuilder::VisitRunningActivity(const RunningActivity& activity)
{
    const Timespan& span = m_tree.m_span;
    // A running activity has no end yet: it counts from its start (or the span's begin) up to
    // span.end, and 0 when it starts after the span.
    const int64_t time =
        activity.start <= span.end ? SaturatingSubtract(span.end, std::max(span.begin, activity.start)) : 0;
    if(activity.kind == RunningActivity::Recurring)
    {
        PlaceRecurring(activity.indexOrNameOffset, activity.depth, time);
    }
    else if(activity.kind == RunningActivity::Named)
    {
        // Activities of any other kind add nothing to the tree.
        Place(activity.depth, activity.indexOrNameOffset, ColourBytes(activity.colour), time);
    }
}

void HotPath::TreeBuilder::VisitNamedActivity(const NamedActivityRecord& record)
{
    const Timespan& span = m_tree.m_span;
    const int64_t time = ClippedTime(record.start, GetActivityEnd(record), span.begin, span.end);
    Place(record.depth, record.nameOffset, {record.red, record.green, record.blue}, time);
}

void HotPath::TreeBuilder::VisitRecurringActivity(const RecurringActivityRecord& record)
{
    const Timespan& span = m_tree.m_span;
    PlaceRecurring(record.recurringIndex, record.depth,
                   ClippedTime(record.start, GetActivityEnd(record), span.begin, span.end));
}

void HotPath::TreeBuilder::PlaceRecurring(uint32_t recurringIndex, uint8_t depth, int64_t time)
{
    const LiveRecurringActivityRecord* declaration = m_snapshot.FindRecurringActivity(recurringIndex);
    if(declaration == nullptr)
    {
        // An index the table does not hold is placed without a name and colour, and reported once per process:
        // the tree is rebuilt whenever the window moves.
        static std::atomic<bool> reported = false;
        if(!reported.exchange(true))
        {
            Logger::GetInstance().Log(LogLevel::WARN, "orle::HotPath::TreeBuilder: Recurring activity ", recurringIndex,
                                      " is not declared; it is shown without a name (reported once).");
        }
        // With name offset 0 and a black colour, the node's text is what StringPool::Resolve gives
        // for offset 0.
        Place(depth, 0, {0, 0, 0}, time);
        return;
    }
    Place(depth, uint32_t(declaration->nameOffset), {declaration->red, declaration->green, declaration->blue}, time);
}

void HotPath::TreeBuilder::Place(uint8_t depth, uint32_t name, std::array<uint8_t, 3> colour, int64_t time)
{
    // Worked example: depth 2 wants a stack of 4 entries, namely the root, depth 0, depth 1 and
    // this activity's own node.
    const size_t wanted = size_t(depth) + 2;
    // A shallower activity than the open chain (nesting the data left inconsistent) closes the deeper positions
    // first, so it lands at its own depth instead of inside a leftover placeholder.
    while(m_stack.size() > wanted)
    {
        PopAndMerge();
    }
    while(m_stack.size() < wanted)
    {
        // Parents of a child that is visited first become placeholders; the parent's later visit
        // finds the stack at its size and names the top.
        m_stack.push_back(m_tree.NewChild(m_stack.back()));
    }
    // The reference is taken only after the pushes, since NewChild can reallocate m_nodes.
    Node& node = m_tree.m_nodes[m_stack.back()];
    node.name = name;
    node.text = StringPool::Resolve(m_tree.m_strings.get(), m_tree.m_stringsUsedSize, name);
    node.colour = colour;
    node.time = time;
    // The placed node is closed at once, leaving its parent open for siblings or for the parent's
    // own visit.
    PopAndMerge();
}

void HotPath::TreeBuilder::PopAndMerge()
{
    m_stack.pop_back();
    // Since wanted is at least 2, the root is never popped and back() always exists here.
    m_tree.MergeLastChild(m_stack.back());
}

} // namespace orle
