#pragma once

#include "Engine/Outputs/GfxOutputImage.h"

#include <cstdint>

namespace orle
{

// One place the engine renders into (a window with a swapchain, an offscreen image). The output manager owns every
// output; the render thread acquires an image at the start of a frame and presents it at its end, always in pairs
// and always from inside the manager's AcquireOutputs and PresentOutputs. GetWidth and GetHeight may be called from
// any thread.
class GfxOutput
{
public:
    virtual ~GfxOutput() = default;

    GfxOutput(const GfxOutput&) = delete;
    GfxOutput& operator=(const GfxOutput&) = delete;

    // The image to render into this frame; not valid when the output has none at the moment (it is then left out
    // of the frame and asked again at the next one).
    [[nodiscard]] virtual GfxOutputImage Acquire() = 0;
    // Ends the frame for the image Acquire gave. frameRendered false: the frame rendered nothing into it (its graph
    // failed or refused the output), so nothing is shown and nothing waits on the ready semaphore.
    virtual void Present(bool frameRendered) = 0;
    [[nodiscard]] virtual uint16_t GetWidth() const = 0;
    [[nodiscard]] virtual uint16_t GetHeight() const = 0;
    // A number that grows whenever what the output shows was lost or its size changed (a window exposed or resized,
    // a new swapchain), so that the render thread draws again; it never decreases. An output whose content is never
    // lost keeps 0. Any thread.
    [[nodiscard]] virtual uint64_t GetRevision() const { return 0; }
    // GUI thread: the manager took the output out of use while a frame ran, and deletes it after the frame, from the
    // async pump. Whatever the output hangs on outside the engine may be gone by then (a display output's window
    // lives inside a GUI window that may close meanwhile), so it lets go of it here. Nothing by default.
    virtual void Retire() {}

protected:
    GfxOutput() = default;
};

} // namespace orle
