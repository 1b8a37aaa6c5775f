/*
 * Builds a hot-path selection result: Clear resets it, then AddChild and AddStackEntry append rows
 * in call order, each holding its own copy of the name.
 */
#include "State/HotPathSelectionState.h"

namespace orle
{

std::shared_ptr<HotPathSelectionState> HotPathSelectionState::Create()
{
    return std::make_shared<HotPathSelectionState>();
}

void HotPathSelectionState::Clear()
{
    children.clear();
    stack.clear();
    time = 0;
    y = 0;
}

void HotPathSelectionState::AddChild(std::string_view name, float shareOfTotal)
{
    // A child row's shareByChildren is always 0.
    children.push_back(Entry{std::string(name), shareOfTotal, 0.0f});
}

void HotPathSelectionState::AddStackEntry(std::string_view name, float shareOfTotal, float shareByChildren)
{
    stack.push_back(Entry{std::string(name), shareOfTotal, shareByChildren});
}

} // namespace orle
