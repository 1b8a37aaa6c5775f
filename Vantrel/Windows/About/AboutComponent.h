#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orle
{

// The about box: the product's icon, name and version, the build number, where the component licences are, and the
// maker's notice with the current year, in a small borderless window over the main window. It blocks the rest of the
// user interface until the user clicks anywhere (it listens to every mouse press of the application, also the ones
// the modal state keeps from other windows) or presses Escape.
//
// Owns nothing; reads the theme instance and the published application info while painting. GUI thread only.
class AboutComponent final : public juce::Component
{
public:
    static constexpr int kBuildNumber = 1763;
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 290;

    AboutComponent();
    ~AboutComponent() override;

    AboutComponent(const AboutComponent&) = delete;
    AboutComponent& operator=(const AboutComponent&) = delete;

    // The maker's notice, two lines, the first ending with the current year of the local clock.
    [[nodiscard]] juce::String GetNoticeText() const;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The local time the notice takes its year from; the system clock unless replaced (tests put a fixed time here).
    std::function<juce::Time()> clock = []
    {
        return juce::Time::getCurrentTime();
    };
};

// Shows the about box centred on parent (250 x 290, partly outside a smaller parent) and returns when it is closed.
// Runs a modal loop. GUI thread only.
void ShowAboutBox(juce::Component& parent);

} // namespace orle
