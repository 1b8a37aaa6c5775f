/*
 * Draws the loading screen on each frame through a 2D canvas. The title sits just above the
 * viewport's middle and the source name just below it, both in the primary colour and sized by the
 * output scale.
 */
#include "Views/ViewLoadProgress.h"

#include "Core/FlightRecorder.h"
#include "Draw2D/Canvas2D.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "State/StateTheme.h"

#include <cmath>

namespace orle
{

ViewLoadProgress::ViewLoadProgress(EventSink* owner)
    : VtView(owner)
{
}

void ViewLoadProgress::Render(PassProcessorGfx& processor, FrameData& /*frameData*/)
{
    FlightRecorder::GetProcessRecorder().Record("Rendering load progress");

    const float scale = processor.GetOutputScale();
    const PassProcessorGfx::Rectangle& viewport = processor.GetViewport();
    // The centre is measured from the viewport's own origin, half its width and height, so x0 and
    // y0 are not added.
    const float centreX = float(viewport.x1 - viewport.x0) * 0.5f;
    const float centreY = float(viewport.y1 - viewport.y0) * 0.5f;

    Canvas2D canvas(processor);
    canvas.color = StateTheme::ToRGBA(StateTheme::GetPrimaryColour(), 1.0f);
    // Without a font manager for the device there is no font to draw with: the view stays clear.
    if(canvas.SetFontSize(int32_t(std::floor(32.0f * scale))))
    {
        // The title is anchored at its bottom 16 scaled pixels above the centre and the name at
        // its top 16 below, leaving a 32-pixel gap between them.
        canvas.DrawText(kTitle, centreX, centreY - 16.0f * scale, 0.0f, TextAnchor::BottomCenter, TextJustify::Center);
    }
    if(canvas.SetFontSize(int32_t(std::floor(24.0f * scale))))
    {
        canvas.DrawText(GetSnapshot().dataServer->sourceName, centreX, centreY + 16.0f * scale, 0.0f,
                        TextAnchor::TopCenter, TextJustify::Center);
    }
}

} // namespace orle
