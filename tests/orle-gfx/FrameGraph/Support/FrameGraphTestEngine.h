#pragma once

#include "Support/TestEngine.h"

#include <memory>

namespace orle::framegraph_test
{

// A test engine (engine_test::TestEngine: the software GPU, validation unless switched off) made with the real
// shader manager, pipeline manager and frame graph instead of the doubles, as the application makes it. Options the
// caller set are kept, and an adjustment of the factories it gave runs afterwards, so a test may still put a double
// back.
[[nodiscard]] std::unique_ptr<engine_test::TestEngine>
CreateFrameGraphTestEngine(engine_test::TestEngineOptions options = {});

} // namespace orle::framegraph_test
