/*
 * Shows an icon and a two-line caption for the data source, filled from each snapshot's
 * data-server state. SetState compares the snapshot's shared state pointer with the one it holds,
 * and rebuilds the icon and caption only when the two differ. Clear puts a fresh object in place
 * so that the next snapshot differs again. The icon's toggle state picks between its two theme
 * drawables, so health is shown by toggling the button, not by swapping its images.
 */
#include "Panels/Status/ComponentConnectionStatus.h"

#include "State/StateSnapshot.h"
#include "Theme/UITheme.h"

#include <algorithm>

namespace orle
{

ComponentConnectionStatus::ComponentConnectionStatus()
{
    UITheme& theme = UITheme::GetInstance();

    // Only code sets the toggle state; a click must not flip it.
    m_statusButton.setClickingTogglesState(false);
    m_statusButton.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    // Normal shows "disconnected" and toggled-on shows "connected", so setToggleState(true) means
    // healthy.
    m_statusButton.setImages(theme.GetDrawable("disconnected"), nullptr, nullptr, nullptr,
                             theme.GetDrawable("connected"));
    m_statusButton.setToggleState(false, juce::dontSendNotification);
    // Clicks pass through the icon to the panel, so the listener added next gets no user clicks;
    // the destructor removes it again.
    m_statusButton.setInterceptsMouseClicks(false, false);
    m_statusButton.addListener(this);
    addAndMakeVisible(m_statusButton);

    m_caption.setText(TRANS("Connecting"), juce::dontSendNotification);
    m_caption.setColour(juce::Label::textColourId, juce::Colour(theme.primaryColor));
    m_caption.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_caption);

    setOpaque(true);
}

ComponentConnectionStatus::~ComponentConnectionStatus()
{
    m_statusButton.removeListener(this);
}

const char* ComponentConnectionStatus::GetStatusCaption(int32_t status)
{
    switch(status)
    {
        case 0:
            return "Connected";
        case 1:
            return "Connection Failed";
        case 2:
            return "Application Unavailable";
        case 3:
            return "Network Error";
        case 4:
            return "Disk Full";
        case 5:
            return "Profiling Stopped";
        case 6:
            return "File reading in progress...";
        case 7:
            return "File reading failed";
        case 9:
            return "File Changed";
        default:
            // 8 (file loaded) says it all with the icon; unknown codes have no words.
            return "";
    }
}

bool ComponentConnectionStatus::IsStatusHealthy(int32_t status)
{
    // For example, status 6 turns the icon on, while status 7 (file reading failed) or an unknown
    // code turns it off.
    return status == 0 || status == 6 || status == 8;
}

void ComponentConnectionStatus::SetState(const StateSnapshot& snapshot)
{
    // The label's default border has a left inset; the caption starts right at the icon's square instead.
    const juce::BorderSize<int> border = m_caption.getBorderSize();
    // This runs before the identity check, so the inset is reset on every call, including when the
    // state is unchanged.
    m_caption.setBorderSize({border.getTop(), 0, border.getBottom(), border.getRight()});

    // Identity, not contents: a snapshot that carries the same shared object changes nothing.
    if(snapshot.dataServer == m_state)
    {
        return;
    }
    m_state = snapshot.dataServer;

    // The caption has two lines, so a description of several lines is folded into the first.
    const juce::String firstLine = juce::String(m_state->name).replace("\n", " @ ");
    const char* status = GetStatusCaption(m_state->status);
    // A code without words gives an empty second line and skips translation; for example, status 8
    // gives "name\n".
    const juce::String secondLine = *status == '\0' ? juce::String() : TRANS(status);

    m_statusButton.setToggleState(IsStatusHealthy(m_state->status), juce::dontSendNotification);
    m_caption.setText(firstLine + "\n" + secondLine, juce::dontSendNotification);
}

void ComponentConnectionStatus::Clear()
{
    // The new object is private to the panel, so no published snapshot's pointer can equal it.
    m_state = std::make_shared<DataServerState>();
    m_statusButton.setToggleState(false, juce::dontSendNotification);
    m_caption.setText({}, juce::dontSendNotification);
}

void ComponentConnectionStatus::paint(juce::Graphics& g)
{
    const UITheme& theme = UITheme::GetInstance();
    g.fillAll(juce::Colour(theme.layerColors[4]));
    const int width = getWidth();
    if(width > 0)
    {
        g.setColour(juce::Colour(theme.layerColors[6]));
        // This is a one-pixel separator along the bottom edge.
        g.fillRect(0, getHeight() - 1, width, 1);
    }
}

void ComponentConnectionStatus::resized()
{
    // The icon sits in the left square, inset by a quarter of its side; the caption takes the rest.
    const int width = getWidth();
    const int height = getHeight();
    const int side = std::min(width, height);
    const int margin = side / 4;
    // The width uses the square's side, but the height uses the full height. For example, 200×40
    // gives side 40 and margin 10, an icon 20×20 at (10,10), and the caption at x 40, 160 wide.
    // For 20×40, the side is 20 and the icon is 10×30.
    m_statusButton.setBounds(margin, margin, std::max(0, side - 2 * margin), std::max(0, height - 2 * margin));
    m_caption.setBounds(side, 0, width - side, height);
}

void ComponentConnectionStatus::buttonClicked(juce::Button* /*button*/) {}

} // namespace orle
