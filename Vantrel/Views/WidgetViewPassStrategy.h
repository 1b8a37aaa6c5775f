#pragma once

#include "Engine/RenderStrategy.h"
#include "Views/WidgetViewPass.h"

namespace orle
{

class WidgetView;

// A render strategy whose frame is the widget-view pass drawing one view: for drawing a view without the
// application's frame loop (offscreen pictures, benchmarks). Holds pass and view, not owned; `added` tells whether
// the last frame took the pass.
class WidgetViewPassStrategy final : public RenderStrategy
{
public:
    WidgetViewPassStrategy(WidgetViewPass& pass, WidgetView& view)
        : m_pass(&pass)
        , m_view(&view)
    {
    }

    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override
    {
        added = m_pass->AddToFrame(builder, frameData, *m_view);
    }

    bool added = false;

private:
    WidgetViewPass* m_pass; // not owned
    WidgetView* m_view;     // not owned
};

} // namespace orle
