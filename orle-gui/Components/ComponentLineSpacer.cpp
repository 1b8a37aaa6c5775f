/*
 * Fills a one-pixel rectangle at half the width or height and skips a zero-length line.
 */
#include "Components/ComponentLineSpacer.h"

namespace orle
{

void ComponentLineSpacer::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    g.setColour(colour);
    if(orientation == Vertical && height > 0)
    {
        // Integer halving: width 5 puts it at x = 2.
        g.fillRect(width / 2, 0, 1, height);
    }
    else if(orientation == Horizontal && width > 0)
    {
        g.fillRect(0, height / 2, width, 1);
    }
}

} // namespace orle
