/*
 * Builds each frame's graph as one clear pass per output that the frame data lists, each pass
 * clearing its output to the strategy's colour.
 */
#include "ClearStrategy.h"

#include "Engine/FrameData.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/OutputSetup.h"

#include <memory>

namespace orle::vulkan_view_demo
{

void ClearStrategy::BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData)
{
    const OutputSetup* outputs = frameData.Get<OutputSetup>();
    // A frame without an output setup gets no passes.
    if(outputs == nullptr)
    {
        return;
    }
    for(uint64_t index = 0; index < outputs->count; ++index)
    {
        (void)builder.AddPass(std::make_unique<ClearPass>(index, m_colour));
    }
}

} // namespace orle::vulkan_view_demo
