/*
 * Saves the processor's viewport, installs the rectangle, and puts the saved one back exactly
 * once, in Restore or the destructor.
 */
#include "FrameGraph/ViewportScope.h"

namespace orle
{

ViewportScope::ViewportScope(PassProcessorGfx& processor, const PassProcessorGfx::Rectangle& rectangle)
    : m_processor(&processor)
    , m_saved(processor.GetViewport())
{
    m_processor->ChangeViewport(rectangle);
}

ViewportScope::~ViewportScope()
{
    Restore();
}

void ViewportScope::Restore()
{
    if(!m_active)
    {
        return;
    }
    // Cleared first, so the destructor after an explicit Restore does nothing.
    m_active = false;
    m_processor->ChangeViewport(m_saved);
}

} // namespace orle
