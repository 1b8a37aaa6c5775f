#pragma once

#include "Support/TestEngine.h"

#include <memory>

namespace orle::framegraph_test
{

// A test engine (engine_test::TestEngine: the software GPU, validation unless switched off) whose frame contexts
// hold the real frame graph instead of the clearing double; the shader and pipeline managers stay the doubles until
// their layers replace them. Options the caller set are kept, and an adjustment of the factories it gave runs
// first.
[[nodiscard]] std::unique_ptr<engine_test::TestEngine>
CreateFrameGraphTestEngine(engine_test::TestEngineOptions options = {});

} // namespace orle::framegraph_test
