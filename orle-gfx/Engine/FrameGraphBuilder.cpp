/*
 * Logs the empty-pass error outside the header's AddPass template.
 */
#include "Engine/FrameGraphBuilder.h"

#include "Core/Logger.h"

namespace orle
{

void FrameGraphBuilder::LogMissingPass()
{
    Logger::GetInstance().Log(LogLevel::ERRR,
                              "Failed adding render pass to FrameGraph because the pass is nonexistant.");
}

} // namespace orle
