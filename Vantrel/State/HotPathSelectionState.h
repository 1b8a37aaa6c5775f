#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// The result of the last selection in the hot-path view: the children of the selected node and the stack from the
// node up to (not including) its channel's root, with their shares of time, and where the click was.
//
// A sub-state of StateSnapshot, shared and copied on write (MakeWritable) on the state controller thread; the
// hot-path selection panel keeps copies of its own. A copy copies both lists.
struct HotPathSelectionState
{
    struct Entry
    {
        std::string name;
        // The node's total time divided by its channel's total.
        float shareOfTotal = 0.0f;
        // The node's children's total divided by the node's total; 0 in the children list.
        float shareByChildren = 0.0f;

        bool operator==(const Entry& other) const = default;
    };

    std::vector<Entry> children;
    std::vector<Entry> stack;
    // The position on the hot-path axis where the selection was made, in ns.
    int64_t time = 0;
    // The content y where the selection was made, in logical pixels.
    int32_t y = 0;

    // A new, empty state of its own.
    [[nodiscard]] static std::shared_ptr<HotPathSelectionState> Create();

    // Empties both lists and sets time and y to 0.
    void Clear();
    void AddChild(std::string_view name, float shareOfTotal);
    void AddStackEntry(std::string_view name, float shareOfTotal, float shareByChildren);

    // True when neither list has a row.
    [[nodiscard]] bool IsEmpty() const { return children.empty() && stack.empty(); }
};

} // namespace orle
