#pragma once

#include "Core/TypeKeyedStore.h"

namespace orle
{

// The per-frame values of one frame context, one per type, as raw bytes in the store's 8192 inline bytes: the
// engine stores the context's TransientAllocator pointer and the frame's OutputSetup in it every frame, and the
// application and the passes read them back during the frame. Emptied by the engine's frame step once the
// context's previous frame has completed. Render thread.
class FrameData final : public TypeKeyedStore
{
public:
    FrameData() = default;
};

} // namespace orle
