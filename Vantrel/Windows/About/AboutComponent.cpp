/*
 * Builds, paints and runs the modal about box. The constructor subscribes to every mouse press the
 * application sees, and any press or Escape ends the modal state. ShowAboutBox puts the component
 * on screen centred on a parent and blocks in its modal loop until that happens.
 */
#include "Windows/About/AboutComponent.h"

#include "Core/ApplicationInfo.h"
#include "Theme/UITheme.h"

namespace orle
{
namespace
{

// The maker's web address under the product line, and its notice.
constexpr const char* kMakerAddress = "www.orlend.example";
// The notice's first line ends with the year.
constexpr const char* kNoticeFirstLine = "\xc2\xa9 Orlend ";
constexpr const char* kNoticeSecondLine = "All rights reserved.";

} // namespace

AboutComponent::AboutComponent()
{
    setName("aboutComponent");
    // Paints every pixel, so its desktop window needs no transparency.
    setOpaque(true);
    setWantsKeyboardFocus(true);
    // The listener is global so that a press on any window ends the box; the destructor must
    // remove it again.
    juce::Desktop::getInstance().addGlobalMouseListener(this);
}

AboutComponent::~AboutComponent()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
}

juce::String AboutComponent::GetNoticeText() const
{
    // The first line's bytes are read as UTF-8, and the year comes from the replaceable clock, so
    // a fixed time gives a fixed notice.
    return juce::String(juce::CharPointer_UTF8(kNoticeFirstLine)) + juce::String(clock().getYear()) + "\n" +
           kNoticeSecondLine;
}

void AboutComponent::mouseDown(const juce::MouseEvent&)
{
    exitModalState(0);
}

bool AboutComponent::keyPressed(const juce::KeyPress& key)
{
    // Other keys return false so that JUCE passes them on.
    if(key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        exitModalState(0);
        return true;
    }
    return false;
}

void AboutComponent::paint(juce::Graphics& g)
{
    const UITheme& theme = UITheme::GetInstance();
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll(juce::Colour(theme.layerColors[0]));
    g.setColour(juce::Colour(theme.secondaryColor));
    g.drawRect(0, 0, width, height, 2);

    if(const juce::Drawable* icon = theme.GetDrawable("icon"))
    {
        // Drawn only when the theme has an icon; it is fitted into a 120 x 80 box centred
        // horizontally, 36 pixels from the top.
        icon->drawWithin(g, juce::Rectangle<int>(width / 2 - 60, 36, 120, 80).toFloat(),
                         juce::RectanglePlacement::centred, 1.0f);
    }

    const ApplicationInfo* info = ApplicationInfo::GetCurrent();
    // With no published application info, the text of a default Version is shown.
    const String version = info != nullptr ? info->version.ToString() : Version{}.ToString();
    g.setColour(juce::Colour(theme.primaryColor));
    g.setFont(22.0f);
    g.drawMultiLineText(juce::String("Vantrel v") + juce::String(version.c_str()) + "\n" + kMakerAddress, 0, 145, width,
                        juce::Justification::centred, 0.0f);

    g.setColour(juce::Colour::fromHSV(0.0f, 0.0f, 0.4f, 1.0f));
    g.setFont(14.0f);
    g.drawText(TRANS("Build No. ") + juce::String(kBuildNumber), juce::Rectangle<int>(0, 170, width, 20),
               juce::Justification::centred, true);
    g.drawText(TRANS("See licenses/ for component licenses"), juce::Rectangle<int>(0, 200, width, 20),
               juce::Justification::centred, true);

    g.setColour(juce::Colour(theme.secondaryColor));
    g.setFont(22.0f);
    g.drawMultiLineText(GetNoticeText(), 0, 255, width, juce::Justification::centred, 0.0f);
}

void ShowAboutBox(juce::Component& parent)
{
    // The box lives on this stack frame for the whole modal loop, and runModalLoop returns only
    // after exitModalState.
    AboutComponent about;
    about.addToDesktop(0);
    const juce::Point<int> centre =
        parent.localPointToGlobal(juce::Point<int>(parent.getWidth() / 2, parent.getHeight() / 2));
    // Centred on the parent's centre in screen coordinates: a parent centred at (800, 450) gives
    // bounds (675, 305, 250, 290).
    about.setBounds(centre.x - AboutComponent::kWidth / 2, centre.y - AboutComponent::kHeight / 2,
                    AboutComponent::kWidth, AboutComponent::kHeight);
    about.setVisible(true);
    about.runModalLoop();
}

} // namespace orle
