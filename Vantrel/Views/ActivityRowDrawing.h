#pragma once

#include "Data/Store/Timespan.h"
#include "Draw2D/FontManager.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "State/StateSnapshot.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orle
{

class Canvas2D;

// How a row's completed activities reach the program. Reference: every block's instance buffer, one draw per block.
// Merged: only the bars that stay visible (ActivityBarMerge), from this frame's streaming memory, which gives the
// same pixels. Automatic merges where that pays (ActivityBarMerge::IsWorthMerging): rows with more bars than their
// lanes have pixel columns, or with many blocks.
enum class ActivityBars : uint8_t
{
    Automatic,
    Reference,
    Merged,
};

// The activity-channel rows of the timeline: each channel's completed activities as bars drawn by the
// "ActivityChannels" program straight from the instance buffers the session store keeps per block (one instanced
// draw per block), its running activities as bars up to the reader's latest time (one draw from this frame's
// streaming memory), and the names of the bars wide enough for them in the theme's activity font.
//
// Free functions over the render thread's snapshot: nothing is kept between frames. Each draws into the processor's
// current viewport, which the caller has set to the row's rectangle; a visible span or a row without length draws
// nothing that is placed by time.

// The uniform block of one bar draw for the viewport (the row) at pixel scale: the visible span, its ns per pixel,
// the lane height and, when the timeline has a selection box, the box in the viewport's device coordinates. An
// invalid allocation when the frame's uniform memory is exhausted.
[[nodiscard]] SoftAllocation MakeTimelineActivityUniforms(PassProcessorGfx& processor, float scale,
                                                          const StateSnapshot& snapshot,
                                                          const PassProcessorGfx::Rectangle& viewport);

// The uniform block of one bar draw for the viewport at pixel scale, with range the time span across the viewport:
// its ns per pixel, the lane height and, when there is a highlight (a rectangle in logical view units, as the
// snapshot's selection geometry gives it), the highlight in the viewport's device coordinates. An invalid allocation
// when the frame's uniform memory is exhausted. The timeline and the hot path fill theirs through it.
[[nodiscard]] SoftAllocation MakeActivityUniforms(PassProcessorGfx& processor, float scale, Timespan range,
                                                  const std::optional<StateSnapshot::Rect>& highlight,
                                                  const PassProcessorGfx::Rectangle& viewport);

// Records instanceCount bars, from firstInstance on, with the bound "ActivityChannels" pipeline, its uniforms and its
// instance stream.
void DrawActivityInstances(PassProcessorGfx& processor, uint32_t instanceCount, uint32_t firstInstance = 0);

// Readies canvas for activity names at pixel scale: black, in the theme's activity font ("Regular"), or in the
// embedded sans face at the same size when the system has no such font. The font's provider and atlas, or null
// without a font manager or a usable font (then no names are drawn).
[[nodiscard]] FontManager::FontEntry* SetUpActivityLabelCanvas(PassProcessorGfx& processor, Canvas2D& canvas,
                                                               float scale);

// The bars of the channel's activities: one draw per data block that holds instances of the channel, with the
// block's instance count (or the merged bars, as bars says), then one for the running activities. A running
// recurring activity whose index the reader's table lacks is drawn black.
void DrawTimelineActivities(uint16_t channelId, PassProcessorGfx& processor, const StateSnapshot& snapshot,
                            ActivityBars bars = ActivityBars::Automatic);

// The names of the channel's completed activities that overlap the visible span and last long enough for the
// widest glyph and the label margins, in the theme's activity font ("Regular"), or in the embedded sans face at the
// same size when the system has no such font (the font manager remembers the miss, so it is logged once). Running
// activities get no names.
void DrawTimelineActivityLabels(uint16_t channelId, PassProcessorGfx& processor, const StateSnapshot& snapshot);

// One name in its bar: cut to the bar's width less the margins, centred on the bar's centre moved right by the
// margin, in the middle of the depth's lane (lanes count up from the viewport's bottom). range is the time span the
// viewport shows. Nothing when range is empty.
void DrawActivityLabel(Canvas2D& canvas, const StateSnapshot& snapshot, const PassProcessorGfx::Rectangle& viewport,
                       Timespan range, FontManager::FontEntry& font, std::string_view name, int64_t start,
                       int64_t duration, uint32_t depth);

// Every activity-channel row of the metric list that reaches into the pass, in the list's order: the row's
// viewport (its rectangle less the last pixel line) for the bars and names, then the separator on that last line
// in the theme's Layer1. Rows lie below the time bar, moved up by the list's scroll offset. canvas draws on the
// processor's pass.
void DrawTimelineActivityRows(PassProcessorGfx& processor, Canvas2D& canvas, const StateSnapshot& snapshot,
                              ActivityBars bars = ActivityBars::Automatic);

} // namespace orle
