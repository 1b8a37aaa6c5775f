#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace orle
{

// The content of the sampler window: the embedded browser, filling the component. On Linux the browser is the
// framework's WebKitGTK view, which runs in a helper process (this program started again with
// "--juce-gtkwebkitfork-child") and is embedded into the window over XEmbed.
class WebComponent : public juce::Component
{
public:
    WebComponent();
    ~WebComponent() override;

    WebComponent(const WebComponent&) = delete;
    WebComponent& operator=(const WebComponent&) = delete;

    void resized() override;

    juce::WebBrowserComponent browser;
};

// The window that shows the sampler page the viewer serves itself: "Vantrel Sampler", 640 x 360, centred, hidden
// until the user opens the sampler. The close button only hides it; the page stays loaded until the window is
// shown again, and every showing loads the page afresh.
//
// Owns its content as a member (the window only displays it). GUI thread only.
class WebWindow : public juce::DocumentWindow
{
public:
    explicit WebWindow(const juce::String& title);
    ~WebWindow() override;

    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // The sampler page's address, set once the REST server's port is known; empty before.
    void SetURL(const juce::String& address) { m_url = address; }
    [[nodiscard]] const juce::String& GetURL() const { return m_url; }

    // Loads the page at the stored address again (no headers, no post data); nothing without an address.
    void LoadPage();

    // Hides the window; the application keeps running.
    void closeButtonPressed() override;

    [[nodiscard]] WebComponent& GetContent() { return m_content; }

private:
    WebComponent m_content;
    juce::String m_url;
};

} // namespace orle
