#pragma once

#include "Engine/GfxTask.h"
#include "Engine/GfxTaskProcessor.h"

namespace orle
{

// The engine's task processor: runs each task at once on the calling thread (the render thread) and returns when
// it has finished; nothing is queued. No state.
class InlineGfxTaskProcessor final : public GfxTaskProcessor
{
public:
    InlineGfxTaskProcessor() = default;

    void Process(GfxTask& task) override { task.Run(); }
};

} // namespace orle
