#pragma once

#include <cstddef>
#include <cstdint>

namespace orle
{

// The name of the program that draws the bars of the activity rows (timeline and hot path).
inline constexpr const char* kActivityChannelsProgram = "ActivityChannels";
// Each bar is one quad of two triangles.
inline constexpr uint32_t kActivityVerticesPerInstance = 6;

// The uniform block of one bar draw of the "ActivityChannels" program (set 0, binding 0, std140), uploaded as
// per-frame uniform data. Device coordinates are those of the row's viewport:
//
//   offset  0: f32 x4  highlight x0, y0, x1, y1    the highlight rectangle (device coordinates)
//   offset 16: i64     visibleStart                ns at the viewport's left edge
//   offset 24: i64     span                        ns across the viewport
//   offset 32: i64     nsPerPixel                  span / width, integer division
//   offset 40: f32     inverseWidth                1 / width
//   offset 44: f32     ndcPerPixel                 2 / width
//   offset 48: f32     laneHeight                  -2 x lane pixels / height
//   offset 52: f32     constantOne                 1.0
//   offset 56: u32     hasHighlight                1 when the highlight fields are valid
//   offset 60: f32     highlightLaneHeight         laneHeight again; only with a highlight
//   offset 64: f32     highlightConstant           1 - 2 / height; only with a highlight
//
// The 64-bit values are read by the program as (low word, high word), which is their order in memory here.
#pragma pack(push, 4)
struct ActivityUniforms
{
    float highlight[4] = {};
    int64_t visibleStart = 0;
    int64_t span = 0;
    int64_t nsPerPixel = 0;
    float inverseWidth = 0.0f;
    float ndcPerPixel = 0.0f;
    float laneHeight = 0.0f;
    float constantOne = 1.0f;
    uint32_t hasHighlight = 0;
    float highlightLaneHeight = 0.0f;
    float highlightConstant = 0.0f;
};
#pragma pack(pop)

static_assert(sizeof(ActivityUniforms) == 68);
static_assert(offsetof(ActivityUniforms, highlight) == 0);
static_assert(offsetof(ActivityUniforms, visibleStart) == 16);
static_assert(offsetof(ActivityUniforms, span) == 24);
static_assert(offsetof(ActivityUniforms, nsPerPixel) == 32);
static_assert(offsetof(ActivityUniforms, inverseWidth) == 40);
static_assert(offsetof(ActivityUniforms, ndcPerPixel) == 44);
static_assert(offsetof(ActivityUniforms, laneHeight) == 48);
static_assert(offsetof(ActivityUniforms, constantOne) == 52);
static_assert(offsetof(ActivityUniforms, hasHighlight) == 56);
static_assert(offsetof(ActivityUniforms, highlightLaneHeight) == 60);
static_assert(offsetof(ActivityUniforms, highlightConstant) == 64);

} // namespace orle
