#pragma once

#include "Core/String.h"

namespace orle
{

// What the engine needs of the shader manager, which lives in the shader layer above it: the manager registers
// itself as a garbage bin with the engine when it is made (and leaves the list when destroyed), and gives the text
// of its statistics for the engine's statistics text. Made by the application's factory (EngineComponentFactories).
class EngineShaderManager
{
public:
    virtual ~EngineShaderManager() = default;

    // "Loaded Modules: " n "\n" "Loaded Programs: " m. Any thread.
    [[nodiscard]] virtual String GetStatisticsText() = 0;

protected:
    EngineShaderManager() = default;
    EngineShaderManager(const EngineShaderManager&) = default;
    EngineShaderManager& operator=(const EngineShaderManager&) = default;
};

} // namespace orle
