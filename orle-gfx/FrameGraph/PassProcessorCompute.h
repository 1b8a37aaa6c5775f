#pragma once

#include "FrameGraph/PassProcessor.h"

namespace orle
{

// The recording context of a compute pass's RenderCompute: a PassProcessor with the command buffer and a bound
// compute pipeline (none). It has no operations of its own yet, since the frame graph makes no compute passes.
// Threads and lifetime as PassProcessor.
class PassProcessorCompute final : public PassProcessor
{
public:
    using PassProcessor::PassProcessor;

    [[nodiscard]] const VulkanPipeline* GetBoundComputePipeline() const { return m_boundComputePipeline; }

private:
    const VulkanPipeline* m_boundComputePipeline = nullptr; // not owned
};

} // namespace orle
