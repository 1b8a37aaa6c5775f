/*
 * Builds the strip above the timeline view: four tool buttons, a spacer and the flow and marker
 * toggles in a button row, then play/pause and the zoom selector at the right. Clicks become
 * actions posted to the enclosing sink. SetState then mirrors each snapshot back into toggle
 * states, the zoom text, the enabled flags and the highlighted tool, so the strip shows what the
 * session holds. paint draws the tool highlight from the remembered widget, and the play/pause
 * column from that button's mouse state.
 */
#include "Panels/Toolbar/ComponentToolbar.h"

#include "Panels/Toolbar/PostToEnclosingSink.h"
#include "State/ActionChangeWidget.h"
#include "State/ChangeFlowVisibility.h"
#include "State/ChangeMarkerVisibility.h"
#include "State/StateSnapshot.h"
#include "State/TogglePause.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <memory>

namespace orle
{

namespace
{

// The button's images (copied by the button); a button whose normal icon the theme lacks stays without images.
void SetImages(juce::DrawableButton& button, const juce::Drawable* normal, const juce::Drawable* over,
               const juce::Drawable* normalOn)
{
    if(normal != nullptr)
    {
        // Sets the hover image and the toggled-on image; the down and disabled images are left
        // unset.
        button.setImages(normal, over, nullptr, nullptr, normalOn);
    }
}

} // namespace

ComponentToolbar::ComponentToolbar()
{
    UITheme& theme = UITheme::GetInstance();
    const uint32_t primary = theme.primaryColor;
    // The tools show their icon in the primary colour, and in its own white while the pointer is over them.
    SetImages(m_select, theme.GetColouredDrawable("selectWidget", primary), theme.GetDrawable("selectWidget"), nullptr);
    SetImages(m_pan, theme.GetColouredDrawable("panWidget", primary), theme.GetDrawable("panWidget"), nullptr);
    SetImages(m_zoom, theme.GetColouredDrawable("zoomWidget", primary), theme.GetDrawable("zoomWidget"), nullptr);
    SetImages(m_measure, theme.GetColouredDrawable("measureWidget", primary), theme.GetDrawable("measureWidget"),
              nullptr);
    SetImages(m_flows, theme.GetDrawable("flowsOff"), nullptr, theme.GetDrawable("flowsOn"));
    SetImages(m_markers, theme.GetDrawable("markersOff"), nullptr, theme.GetDrawable("markersOn"));
    // "pause" while the timeline runs live, "play" while it is paused.
    SetImages(m_playPause, theme.GetDrawable("pause"), nullptr, theme.GetDrawable("play"));

    m_select.setEdgeIndent(3);
    m_pan.setEdgeIndent(6);
    m_zoom.setEdgeIndent(6);
    m_measure.setEdgeIndent(6);
    m_flows.setEdgeIndent(3);
    m_markers.setEdgeIndent(3);
    m_playPause.setEdgeIndent(6);
    // Only flows and markers toggle on click, so buttonClicked can read their new state. Markers
    // start on and flows start off.
    m_flows.setClickingTogglesState(true);
    m_markers.setClickingTogglesState(true);
    m_markers.setToggleState(true, juce::dontSendNotification);

    for(juce::DrawableButton* button : {&m_select, &m_pan, &m_zoom, &m_measure, &m_flows, &m_markers, &m_playPause})
    {
        // With a transparent on-background, a toggled button shows only its on image.
        button->setColour(juce::DrawableButton::backgroundOnColourId, juce::Colour(0x00000000));
        button->addListener(this);
    }

    m_spacer.orientation = ComponentLineSpacer::Vertical;
    m_spacer.colour = juce::Colour(theme.layerColors[0]);
    // Play/pause and the zoom selector stay outside the row; resized places them at the right.
    m_buttonRow.spacing = 0;
    for(juce::Component* child : std::initializer_list<juce::Component*>{&m_select, &m_pan, &m_zoom, &m_measure,
                                                                         &m_spacer, &m_flows, &m_markers})
    {
        m_buttonRow.addAndMakeVisible(child);
    }
    addAndMakeVisible(m_buttonRow);
    addAndMakeVisible(m_playPause);
    addAndMakeVisible(m_zoomSelector);
    setOpaque(true);
}

ComponentToolbar::~ComponentToolbar()
{
    for(juce::DrawableButton* button : {&m_select, &m_pan, &m_zoom, &m_measure, &m_flows, &m_markers, &m_playPause})
    {
        button->removeListener(this);
    }
}

void ComponentToolbar::SetState(const StateSnapshot& snapshot)
{
    // When paused, the button is toggled on and shows "play".
    m_playPause.setToggleState(snapshot.timeline->paused, juce::dontSendNotification);
    m_zoomSelector.SetText(ComponentZoomSelector::FindSpanName(snapshot.timeline->span));
    // Measuring, flows and markers exist only on the timeline.
    const bool timeline = snapshot.session->view == ViewKind::Timeline;
    m_measure.setEnabled(timeline);
    m_flows.setEnabled(timeline);
    m_markers.setEnabled(timeline);
    // Repaints only when the tool changes, since paint draws the highlight from m_shownWidget.
    const int32_t widget = static_cast<int32_t>(snapshot.session->activeWidget);
    if(widget != m_shownWidget)
    {
        m_shownWidget = widget;
        repaint();
    }
}

// PlayPause, or any value outside the enum's cases, returns the play/pause button.
juce::DrawableButton& ComponentToolbar::GetButton(ButtonId id)
{
    switch(id)
    {
        case ButtonId::Select:
            return m_select;
        case ButtonId::Pan:
            return m_pan;
        case ButtonId::Zoom:
            return m_zoom;
        case ButtonId::Measure:
            return m_measure;
        case ButtonId::Flows:
            return m_flows;
        case ButtonId::Markers:
            return m_markers;
        case ButtonId::PlayPause:
            break;
    }
    return m_playPause;
}

void ComponentToolbar::paint(juce::Graphics& g)
{
    const UITheme& theme = UITheme::GetInstance();
    const int height = getHeight();
    g.fillAll(juce::Colour(theme.layerColors[5]));

    const juce::Component* highlighted = nullptr;
    // The integers are compared against the cast activeWidget. Any value other than 0 to 3 draws
    // no highlight.
    switch(m_shownWidget)
    {
        case 0:
            highlighted = &m_select;
            break;
        case 1:
            highlighted = &m_pan;
            break;
        case 2:
            highlighted = &m_zoom;
            break;
        case 3:
            highlighted = &m_measure;
            break;
        default:
            break;
    }
    if(highlighted != nullptr)
    {
        // A square one pixel inside the strip's height, centred on the tool (its bounds in the button row).
        const juce::Point<int> centre = highlighted->getBounds().getCentre();
        const int side = height - 2;
        g.setColour(juce::Colour(theme.layerColors[9]));
        g.fillRect(centre.x - side / 2, centre.y - side / 2, side, side);
    }

    juce::Colour column(theme.layerColors[6]);
    // A pressed button takes a stronger contrast than hover, 0.2 against 0.05.
    if(m_playPause.isDown())
    {
        column = column.contrasting(0.2f);
    }
    else if(m_playPause.isOver())
    {
        column = column.contrasting(0.05f);
    }
    g.setColour(column);
    g.fillRect(m_playPause.getBounds());

    if(height > 0)
    {
        g.setColour(juce::Colour(theme.layerColors[0]));
        // This is a one-pixel separator just left of the play/pause column.
        g.fillRect(m_playPause.getX() - 1, 0, 1, height);
    }
}

void ComponentToolbar::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Only the widths count: the button row places the buttons from the left and gives each its own height.
    const auto square = [](juce::Component& component, int side)
    {
        component.setSize(std::max(0, side), std::max(0, side));
    };
    // For example, height 24 gives select 18, pan 24, zoom 20, measure 26, a spacer 1 wide
    // (2·12−23), and flows and markers 24. For height 10 the spacer is clamped to 0.
    square(m_select, height - 6);
    square(m_pan, height);
    square(m_zoom, height - 4);
    square(m_measure, height + 2);
    m_spacer.setSize(std::max(0, 2 * (height / 2) - 23), height);
    square(m_flows, height);
    square(m_markers, height);

    // For example, 500×24 puts the zoom selector at x 400, 100 wide, with play width 24 and rest
    // 376. Play/pause then sits at x 375 and the row is 376 wide. A width of 80 gives the selector
    // all 80, play width 0 and rest 0.
    const int zoomWidth = std::min(width, 100);
    m_zoomSelector.setBounds(width - zoomWidth, 0, zoomWidth, height);
    const int playWidth = std::min(width - zoomWidth, height);
    const int rest = width - zoomWidth - playWidth;
    m_playPause.setBounds(rest - 1, 0, playWidth, height);
    m_buttonRow.setBounds(0, 0, rest, height);
}

void ComponentToolbar::buttonClicked(juce::Button* button)
{
    // A button that matches none of these leaves the action null, and nothing is posted.
    std::unique_ptr<Action> action;
    if(button == &m_select)
    {
        action = std::make_unique<ActionChangeWidget>(WidgetKind::Select);
    }
    else if(button == &m_pan)
    {
        action = std::make_unique<ActionChangeWidget>(WidgetKind::Pan);
    }
    else if(button == &m_zoom)
    {
        action = std::make_unique<ActionChangeWidget>(WidgetKind::Zoom);
    }
    else if(button == &m_measure)
    {
        action = std::make_unique<ActionChangeWidget>(WidgetKind::Measure);
    }
    else if(button == &m_flows)
    {
        // The button has toggled already: its state is the visibility asked for.
        action = std::make_unique<ChangeFlowVisibility>(m_flows.getToggleState());
    }
    else if(button == &m_markers)
    {
        action = std::make_unique<ChangeMarkerVisibility>(m_markers.getToggleState());
    }
    else if(button == &m_playPause)
    {
        // TogglePause carries no state. The toggle image follows the session's paused flag through
        // SetState.
        action = std::make_unique<TogglePause>();
    }
    if(action != nullptr)
    {
        PostToEnclosingSink(*this, std::move(action));
    }
}

} // namespace orle
