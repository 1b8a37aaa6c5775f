#pragma once

#include "FrameGraph/PassInfoCompute.h"
#include "FrameGraph/PassInfoGfx.h"

#include <variant>

namespace orle
{

// One entry of a frame graph's pass list (FrameGraph::PassRecord): the record of a compute or of a graphics pass.
using FrameGraphPassRecord = std::variant<PassInfoCompute, PassInfoGfx>;

// The common part of either kind.
[[nodiscard]] inline PassInfo& GetPassInfo(FrameGraphPassRecord& record)
{
    return std::visit([](PassInfo& info) -> PassInfo& { return info; }, record);
}

[[nodiscard]] inline const PassInfo& GetPassInfo(const FrameGraphPassRecord& record)
{
    return std::visit([](const PassInfo& info) -> const PassInfo& { return info; }, record);
}

} // namespace orle
