#pragma once

#include "FrameGraph/PassProcessorGfx.h"

namespace orle
{

// Draws into a part of the framebuffer for a while: makes a rectangle the processor's viewport and puts the viewport
// it found back when it ends (destruction or Restore, whichever comes first). Each change is recorded
// (vkCmdSetViewport) once a pipeline set-up has bound a program in the processor; before that nothing is recorded,
// since the next SetupPipeline records the current viewport itself. Scopes nest, each restoring what it found.
//
// Points to the processor (not owned), which outlives it. A value on the stack of a pass's Render, on its thread.
class ViewportScope
{
public:
    ViewportScope(PassProcessorGfx& processor, const PassProcessorGfx::Rectangle& rectangle);
    ~ViewportScope();

    ViewportScope(const ViewportScope&) = delete;
    ViewportScope& operator=(const ViewportScope&) = delete;

    // Puts the saved viewport back now; the scope then does nothing more.
    void Restore();

    [[nodiscard]] bool IsActive() const { return m_active; }

private:
    PassProcessorGfx* m_processor; // not owned
    bool m_active = true;
    PassProcessorGfx::Rectangle m_saved;
};

} // namespace orle
