#pragma once

#include "State/DataServerState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orle
{

struct StateSnapshot;

// The session view's top-left corner: an icon that tells whether the data source is healthy ("connected" or
// "disconnected") and a two-line caption, the source's description over its status in words.
//
// Owns its icon button and caption label and holds the data-server state it shows (shared with the snapshot it came
// from; a published state is never written again). GUI thread only. It rebuilds only when a snapshot brings a
// different state object, so the refresh of every snapshot costs one pointer comparison.
class ComponentConnectionStatus : public juce::Component, public juce::Button::Listener
{
public:
    ComponentConnectionStatus();
    ~ComponentConnectionStatus() override;

    ComponentConnectionStatus(const ComponentConnectionStatus&) = delete;
    ComponentConnectionStatus& operator=(const ComponentConnectionStatus&) = delete;

    // Shows the snapshot's data-server state unless it is the object already shown.
    void SetState(const StateSnapshot& snapshot);
    // Back to an empty panel for a new session: a fresh state of its own (so that the next snapshot fills the panel
    // again), the icon off and an empty caption.
    void Clear();

    // The status caption of a data-server status code, untranslated; empty for the codes that show none.
    [[nodiscard]] static const char* GetStatusCaption(int32_t status);
    // True for the codes whose data source is usable: connected, reading a file, file loaded.
    [[nodiscard]] static bool IsStatusHealthy(int32_t status);

    [[nodiscard]] const juce::DrawableButton& GetStatusButton() const { return m_statusButton; }
    [[nodiscard]] const juce::Label& GetCaption() const { return m_caption; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    // The icon only shows; it takes no clicks.
    void buttonClicked(juce::Button* button) override;

private:
    std::shared_ptr<const DataServerState> m_state = std::make_shared<DataServerState>();
    juce::DrawableButton m_statusButton{"StatusButton", juce::DrawableButton::ImageFitted};
    juce::Label m_caption;
};

} // namespace orle
