/*
 * Forwards each input event to the installed widgets in the order they were added, and draws them
 * in that same order. The view owns them through unique pointers in one vector, so clearing or
 * destroying the view deletes them. Size and clear colour are plain stores, read later by the
 * pass.
 */
#include "Views/WidgetView.h"

#include <utility>

namespace orle
{

namespace
{

constexpr size_t kInlineWidgets = 4;

} // namespace

WidgetView::WidgetView()
{
    m_widgets.reserve(kInlineWidgets);
}

WidgetView::~WidgetView() = default;

void WidgetView::OnButtonPressed(int32_t button, const InputState& state)
{
    // The loop iterates the vector directly, so a widget or HandleWidgetEvent must not add or
    // clear widgets during an input call: growing or clearing the vector invalidates this loop.
    for(const std::unique_ptr<Widget>& widget : m_widgets)
    {
        widget->OnButtonPressed(button, state);
    }
}

void WidgetView::OnPointerMoved(const PointerDelta& delta, const InputState& state)
{
    for(const std::unique_ptr<Widget>& widget : m_widgets)
    {
        widget->OnPointerMoved(delta, state);
    }
}

void WidgetView::OnButtonReleased(int32_t button, const InputState& state)
{
    for(const std::unique_ptr<Widget>& widget : m_widgets)
    {
        widget->OnButtonReleased(button, state);
    }
}

void WidgetView::OnKeyPressed(const InputKey& key, const InputState& state)
{
    for(const std::unique_ptr<Widget>& widget : m_widgets)
    {
        widget->OnKeyPressed(key, state);
    }
}

void WidgetView::OnKeyReleased(const InputKey& key, const InputState& state)
{
    for(const std::unique_ptr<Widget>& widget : m_widgets)
    {
        widget->OnKeyReleased(key, state);
    }
}

// The base draws only the widgets; frameData is passed on for overrides that need it.
void WidgetView::Render(PassProcessorGfx& processor, FrameData& /*frameData*/)
{
    DrawWidgets(processor);
}

void WidgetView::AddWidget(std::unique_ptr<Widget> widget)
{
    m_widgets.push_back(std::move(widget));
}

void WidgetView::ClearWidgets()
{
    m_widgets.clear();
}

// Stored without checks, so zero or negative sizes are kept as given; WidgetMeasure checks the
// width before dividing by it.
void WidgetView::SetSize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

void WidgetView::DrawWidgets(PassProcessorGfx& processor)
{
    for(const std::unique_ptr<Widget>& widget : m_widgets)
    {
        widget->Draw(processor);
    }
}

} // namespace orle
