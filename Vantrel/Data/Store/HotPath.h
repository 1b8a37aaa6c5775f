#pragma once

#include "Core/Future.h"
#include "Core/MappedFile.h"
#include "Data/Store/ActivityInstance.h"
#include "Data/Store/ConstActivityVisitor.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/Timespan.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

// The call tree of a time span: per requested channel a root whose descendants stand for one name at one position
// in the nesting, with the time spent inside the span (children included). Siblings with the same name are merged
// so repeated calls add up, and every level is ordered by time, largest first.
//
// Owns its nodes and a share of the strings mapping of the snapshot it was built from, so names stay readable after
// the snapshot is gone. Built once on a task-pool thread (Create) or the calling thread (Build), never changed
// afterwards, and read by any number of threads without locks through the shared pointer.
class HotPath
{
public:
    static constexpr uint64_t kNoParent = ~uint64_t(0);

    struct Node
    {
        // The name's offset in "Strings.bin" (through the recurring table for recurring activities); 0 in a root.
        uint32_t name = 0;
        // The name's text, pointing into the tree's strings mapping; siblings merge when their texts are equal,
        // because every start stores its name again and equal names have different offsets.
        std::string_view text;
        std::array<uint8_t, 3> colour{}; // red, green, blue
        int64_t time = 0;
        uint64_t parent = kNoParent;
        std::vector<uint64_t> children;
    };

    // Posts the build to the process-wide task pool and returns at once; the span, the snapshot and the channel ids
    // are copied into the task. Any thread.
    [[nodiscard]] static Future<std::shared_ptr<HotPath>> Create(Timespan span, const ProfilerDataReader& snapshot,
                                                                 std::span<const uint16_t> channelIds);

    // Builds the tree on the calling thread.
    [[nodiscard]] static std::shared_ptr<HotPath> Build(Timespan span, const ProfilerDataReader& snapshot,
                                                        std::span<const uint16_t> channelIds);

    // The number of nodes below the node (its children, theirs, and so on).
    [[nodiscard]] uint64_t CountDescendants(const Node& node) const;

    // Writes the bars of the nodes below node into out as the flame graph lays them out, in depth-first pre-order:
    // each child from start for its time, in depth's lane, its subtree from the same start one lane up, and the next
    // child after it. Returns what is left of out. Stops when out is full (it needs CountDescendants(node)
    // instances) and leaves out lanes past 255, which the depth byte cannot hold; a tree of the store's activities,
    // whose depths are bytes, has none.
    [[nodiscard]] std::span<ActivityInstance> AppendNodeInstances(uint64_t node, uint32_t depth, int64_t start,
                                                                  std::span<ActivityInstance> out) const;

    [[nodiscard]] const Timespan& GetSpan() const { return m_span; }
    [[nodiscard]] const std::vector<Node>& GetNodes() const { return m_nodes; }
    [[nodiscard]] const Node& GetNode(uint64_t index) const { return m_nodes.at(index); }
    [[nodiscard]] const std::unordered_map<uint16_t, uint64_t>& GetRoots() const { return m_roots; }
    // Nodes merged away during the build; no root reaches them.
    [[nodiscard]] const std::vector<uint64_t>& GetFreeNodes() const { return m_freeNodes; }

private:
    // Folds the activities that the snapshot visits (post-order: children before their parent) into the tree of one
    // channel. The stack holds the chain of nodes from the channel's root to the deepest open position; a child
    // visited before its parent leaves a placeholder that the parent's visit names. Lives only during the build.
    class TreeBuilder : public ConstActivityVisitor
    {
    public:
        TreeBuilder(HotPath& tree, const ProfilerDataReader& snapshot, uint64_t root);
        virtual ~TreeBuilder() = default;

        void VisitRunningActivity(const RunningActivity& activity) override;
        void VisitNamedActivity(const NamedActivityRecord& record) override;
        void VisitRecurringActivity(const RecurringActivityRecord& record) override;

    private:
        void PlaceRecurring(uint32_t recurringIndex, uint8_t depth, int64_t time);
        void Place(uint8_t depth, uint32_t name, std::array<uint8_t, 3> colour, int64_t time);
        // Pops the top node and merges it into an earlier sibling of the same name, if there is one.
        void PopAndMerge();

        HotPath& m_tree;
        const ProfilerDataReader& m_snapshot;
        std::vector<uint64_t> m_stack;
    };

    explicit HotPath(Timespan span);

    [[nodiscard]] uint64_t NewChild(uint64_t parent);
    // Merges the last child of parent into an earlier child with the same text (the other children are distinct).
    void MergeLastChild(uint64_t parent);
    // Merges every pair of children of parent with the same text.
    void MergeAllChildren(uint64_t parent);
    void MergeInto(uint64_t parent, size_t keptPosition, size_t mergedPosition);
    void SortChildren(uint64_t node);

    Timespan m_span;
    std::vector<Node> m_nodes;
    std::unordered_map<uint16_t, uint64_t> m_roots;
    std::vector<uint64_t> m_freeNodes;
    uint64_t m_stringsUsedSize = 0;
    std::shared_ptr<MappedFile> m_strings;
};

} // namespace orle
