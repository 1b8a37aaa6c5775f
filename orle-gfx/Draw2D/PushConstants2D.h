#pragma once

#include <cstdint>

namespace orle
{

class PassProcessorGfx;

// Records the push constants of a 2D draw for the processor's bound pipeline: all stages, offset 0, as many of the
// `size` bytes as the bound program's push-constant range holds (a shader folder may override a built-in program
// with a shorter block, and pushing past the range is invalid). Records nothing when no pipeline is bound or the
// program has no range. On the thread recording the pass.
void PushConstants2D(PassProcessorGfx& processor, const void* data, uint32_t size);

} // namespace orle
