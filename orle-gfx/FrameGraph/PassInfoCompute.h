#pragma once

#include "FrameGraph/PassInfo.h"

namespace orle
{

// The record of a compute pass: nothing beyond PassInfo. The frame graph's AddPass makes graphics records only; the
// kind exists so that a record says which processor its render task hands the pass. Threads as PassInfo.
class PassInfoCompute final : public PassInfo
{
public:
    PassInfoCompute() = default;
    PassInfoCompute(PassInfoCompute&&) noexcept = default;
    PassInfoCompute& operator=(PassInfoCompute&&) noexcept = default;
};

} // namespace orle
