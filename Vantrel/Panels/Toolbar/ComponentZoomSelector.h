#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace orle
{

// The window-length button at the right end of the toolbar: shows the timeline's visible span as the name of a
// preset ("10S") or "Custom", and offers the presets in a popup menu whose choice it posts as an absolute
// ZoomTimeline to the enclosing event sink. The text follows the session state only through the toolbar's SetState.
//
// Owns its label and a recoloured copy of the theme's "zoom" icon. GUI thread only. The menu runs modally (JUCE's
// modal loops are enabled in the viewer); the menu runner is the seam through which tests choose without a menu.
class ComponentZoomSelector : public juce::Button
{
public:
    struct Preset
    {
        const char* name;
        int64_t span; // ns
    };

    // The window lengths offered in the menu, in menu order; item i + 1 is kPresets[i].
    static constexpr std::array<Preset, 5> kPresets{{
        {"17mS", 17'000'000},
        {"100mS", 100'000'000},
        {"1S", 1'000'000'000},
        {"10S", 10'000'000'000},
        {"60S", 60'000'000'000},
    }};

    // Shows the menu at the target and returns the chosen item id, 0 when the menu was dismissed.
    using MenuRunner = std::function<int(juce::PopupMenu& menu, juce::Component& target)>;

    ComponentZoomSelector();

    // The name of the first preset exactly span ns long, else "Custom".
    [[nodiscard]] static juce::String FindSpanName(int64_t span);

    // Sets the shown text without notification.
    void SetText(const juce::String& shownText);
    [[nodiscard]] juce::String GetText() const;

    // Replaces the modal popup menu; an empty runner restores it.
    void SetMenuRunner(MenuRunner runner);

    void resized() override;
    void clicked() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Label m_label;
    std::unique_ptr<juce::Drawable> m_icon; // null when the theme has no "zoom" icon
    MenuRunner m_menuRunner;
};

} // namespace orle
