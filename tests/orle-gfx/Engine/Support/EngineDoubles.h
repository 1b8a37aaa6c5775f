#pragma once

#include "Engine/EngineComponentFactories.h"

#include <string>
#include <vector>

namespace orle::engine_test
{

struct ClearingFrameGraphControl;

// The engine's factories filled with the doubles of the layers above it: a ShaderManagerDouble (appending to
// `collectLog` when one is given), a PipelineManagerDouble and one ClearingFrameGraph per frame context, driven by
// `control` and numbered 0, 1, 2 in the order the engine makes them. The control and the log must outlive the engine.
[[nodiscard]] EngineComponentFactories MakeDoubleFactories(ClearingFrameGraphControl& control,
                                                           std::vector<std::string>* collectLog = nullptr);

} // namespace orle::engine_test
