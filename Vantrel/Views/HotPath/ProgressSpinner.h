#pragma once

#include "Draw2D/Canvas2D.h"

#include <cstdint>

namespace orle
{

class PassProcessorGfx;

// The busy indicator of the hot-path rows: the "Progress" program's spinner over a square, turning once a second.
// Blended premultiplied (source ONE, target one minus the source's alpha) over what the row shows.
//
// Free functions on the render thread; nothing is kept between frames but one process-wide flag: drawing the spinner
// at the viewer's clock sets it, so that the render thread, which draws only when the picture changes, knows the
// next frame shows the spinner turned further.

// The spinner's angle, in radians, nanoseconds into the viewer's clock: one turn per second. Only the time into the
// current second counts, so the angle keeps its precision however long the viewer runs.
[[nodiscard]] float GetProgressSpinnerAngle(int64_t nanoseconds);

// Draws the spinner over rectangle (pixels of the processor's current viewport) at the viewer's clock. Nothing when
// the pipeline cannot be set up or the viewport or rectangle has no area.
void DrawProgressSpinner(PassProcessorGfx& processor, const Canvas2D::Rectangle& rectangle);

// Whether a spinner was drawn at the viewer's clock since the last call; clears the flag. Any thread.
[[nodiscard]] bool TakeProgressSpinnerDrawn();

// The same at the given angle (radians).
void DrawProgressSpinner(PassProcessorGfx& processor, const Canvas2D::Rectangle& rectangle, float angle);

} // namespace orle
