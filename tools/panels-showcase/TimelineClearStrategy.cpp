/*
 * Guards the strategy's target output with a mutex. Each frame it adds one clear pass for each
 * entry of the frame's output setup that matches that target.
 */
#include "TimelineClearStrategy.h"

#include "Engine/FrameData.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/OutputSetup.h"

#include <memory>

namespace orle::panels_showcase
{

void TimelineClearStrategy::SetTarget(const GfxOutputID& id)
{
    const std::lock_guard<std::mutex> guard(m_targetLock);
    m_target = id;
}

GfxOutputID TimelineClearStrategy::GetTarget() const
{
    const std::lock_guard<std::mutex> guard(m_targetLock);
    return m_target;
}

void TimelineClearStrategy::BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData)
{
    const OutputSetup* outputs = frameData.Get<OutputSetup>();
    // The target is read once under the lock, so the loop runs without holding it and compares
    // against a single id.
    const GfxOutputID target = GetTarget();
    if(outputs == nullptr || !target.IsValid())
    {
        return;
    }
    for(uint64_t index = 0; index < outputs->count; ++index)
    {
        // The pass receives the entry's position in the setup, not the id. When nothing matches,
        // no pass is added.
        if(outputs->entries[index].output == target)
        {
            (void)builder.AddPass(std::make_unique<ClearPass>(index, m_colour));
        }
    }
}

} // namespace orle::panels_showcase
