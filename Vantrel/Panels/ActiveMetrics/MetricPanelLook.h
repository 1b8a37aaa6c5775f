#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

// What the panels of the active metrics list share in looks, read from the theme at each call.

// Gives button the "destroy" icon: in buttonIdleColor normally and in primaryColor under the mouse, inset by
// edgeIndent pixels, with a transparent background while on.
void SetUpDestroyButton(juce::DrawableButton& button, int edgeIndent);

// Paints a channel or counters area of width x height: Layer4 over all, the 28-pixel header strip in Layer7 and a
// one-pixel Layer4 line left of the 28-pixel button column.
void PaintMetricArea(juce::Graphics& graphics, int width, int height);

} // namespace orle
