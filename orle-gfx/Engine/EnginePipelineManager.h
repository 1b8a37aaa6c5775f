#pragma once

#include "Core/String.h"
#include "Engine/RenderPassSource.h"

namespace orle
{

// What the engine needs of the pipeline manager, which lives in the pipeline layer above it: the render passes of
// the frame contexts' transient allocators (RenderPassSource), the pipeline cache set up on a file, and the text of
// its statistics. Destroying it saves the pipeline cache to that file. Made by the application's factory
// (EngineComponentFactories).
class EnginePipelineManager : public RenderPassSource
{
public:
    // Logs "Setting up PipelineManager caching." and creates the pipeline cache on `cacheFile`; false after a logged
    // refusal (a directory, a second set-up, a cache that could not be created).
    [[nodiscard]] virtual bool SetupCaching(const String& cacheFile) = 0;

    // The manager's statistics text. Any thread.
    [[nodiscard]] virtual String GetStatisticsText() = 0;

protected:
    EnginePipelineManager() = default;
    EnginePipelineManager(const EnginePipelineManager&) = default;
    EnginePipelineManager& operator=(const EnginePipelineManager&) = default;
};

} // namespace orle
