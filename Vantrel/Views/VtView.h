#pragma once

#include "App/EventSink.h"
#include "State/StateSnapshot.h"
#include "Views/WidgetView.h"

namespace orle
{

// Base of the session views (timeline, hot path, load progress): a WidgetView with its own copy of the newest
// session state and the sink it posts its actions to. Its clear colour is the theme's first layer colour.
//
// Points to its owner, the application's event sink (not owned; it outlives the view). Render thread only: the
// render thread hands it each frame's snapshot (ConsumeState) before it dispatches that frame's input and draws.
class VtView : public WidgetView
{
public:
    explicit VtView(EventSink* owner);
    ~VtView() override;

    // Copies the snapshot into the view's own. Views override it to install their widgets for the active tool.
    virtual void ConsumeState(const StateSnapshot& snapshot);

    [[nodiscard]] EventSink* GetOwner() const { return m_owner; }
    [[nodiscard]] const StateSnapshot& GetSnapshot() const { return m_snapshot; }

private:
    EventSink* m_owner; // not owned
    StateSnapshot m_snapshot;
};

} // namespace orle
