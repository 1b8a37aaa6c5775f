#pragma once

#include "Engine/SoftHandle.h"

#include <cstdint>

namespace orle
{

// A range of a streaming buffer handed out for one frame: the handle of the buffer (a copy, so the buffer stays
// referenced while the range is held), the byte offset and size of the range within it and the CPU address of its
// first byte, where the caller writes the data. An empty range (what a failed allocation gives) has identifier 0
// and every other field 0. A plain value; flushing the written range belongs to whoever hands it to the GPU.
struct SoftAllocation
{
    SoftHandle handle;
    uint64_t offset = 0;
    uint64_t size = 0;
    void* address = nullptr;

    [[nodiscard]] bool IsValid() const { return handle.IsValid(); }
};

} // namespace orle
