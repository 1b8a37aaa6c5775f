#pragma once

#include "Core/Matrix3x3.h"
#include "Draw2D/BlendMode2D.h"
#include "Draw2D/Point2D.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "Vulkan/RenderState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orle
{

// An anti-aliased wide line through a list of points, drawn with the built-in program "ORLE_WIDE_LINES". The CPU
// emits one square-capped quad per segment to bound the shaded area; the fragment program measures each fragment's
// distance to the strip's segments, which it reads from a storage buffer (the point strip), and turns it into
// coverage, so joins come out as circular arcs and overlapping segments merge. Where quads overlap, a stencil test
// (EQUAL 0, INCREMENT_AND_CLAMP) lets each pixel be blended once per strip, so translucent lines keep one colour.
//
// The program reads at most 128 points per strip. Longer strips (rounded rectangles from a corner radius of about
// 21 pixels on) are drawn in chunks: the quads of all segments go into one vertex and one index range, and each
// chunk is one indexed draw of its segments with a point strip of its own, which also holds the neighbouring points
// within reach of its ends, so that the fragments a chunk draws next to a joint are shaded against every segment
// near them (the stencil lets the first chunk that draws a pixel decide it). The stencil is cleared once per strip,
// before the first chunk, so no pixel is blended twice across chunks either.
//
// Owns its point list (a scratch list the 2D drawing context reuses for every line) and the projection of its last
// draw. Used on the thread recording the pass; each draw records at once into the processor's command buffer, and
// what the GPU reads (point strips, vertices, indices) lives in the frame's streaming memory, which the processor's
// referenced handles keep alive until the frame has completed.
class Polyline
{
public:
    using Colour = std::array<float, 4>;

    // The most points the program reads from one strip (the length of its array).
    static constexpr size_t kMaxStripPoints = 128;
    // The strip's header: the point count in the first of four u32.
    static constexpr uint64_t kStripHeaderBytes = 16;
    // Four vertices of two f32 per segment, and six u32 indices.
    static constexpr uint64_t kVertexBytesPerSegment = 32;
    static constexpr uint64_t kIndexBytesPerSegment = 24;
    static constexpr uint32_t kIndicesPerSegment = 6;

    // The push constants of the program, std430 as both of its stages declare them:
    //
    //   | 0 transform (mat4, column-major) | 64 colour (vec4) | 80 viewport offset (vec2) | 88 half line width |
    //   | 92 feather | 96 sharp corners (u32, always 0) |  100 bytes
    struct PushConstants
    {
        std::array<float, 16> transform{};
        Colour colour{};
        std::array<float, 2> viewportOffset{};
        float halfLineWidth = 0.0f;
        float feather = 0.0f;
        uint32_t sharpCorners = 0;
    };

    // One indexed draw of a strip: the quads of segments [firstSegment, firstSegment + segmentCount) (segment i runs
    // from point i to point i + 1), shaded against the `pointCount` consecutive points from `firstPoint` on. Those
    // are the chunk's own points and its neighbours on either side; on a closed strip (whose last point is its
    // first) the neighbours continue across the joint, so `firstPoint` may be negative and the run may pass the last
    // point: indices wrap around the ring of distinct points.
    struct Chunk
    {
        uint32_t firstSegment = 0;
        uint32_t segmentCount = 0;
        int64_t firstPoint = 0;
        uint32_t pointCount = 0;

        // The bytes of its point strip.
        [[nodiscard]] uint64_t GetStripBytes() const { return kStripHeaderBytes + 8 * uint64_t(pointCount); }

        bool operator==(const Chunk&) const = default;
    };

    // The most neighbours a chunk's point strip takes on either side of its segments.
    static constexpr uint32_t kMaxNeighbours = 32;

    Polyline() = default;

    // Draws the open strip through `points` in order with the width and feather in pixels; nothing for fewer than
    // two points. With three points or more the stencil path is taken, which clears the stencil aspect of the render
    // pass's depth-stencil attachment; in a render pass without a stencil aspect the strip is drawn without it (an
    // overlap of a translucent strip then blends twice). Each failure of a step (a streaming allocation, the
    // pipeline, the uniforms, a buffer binding) stops the draw; the step that failed has logged its error.
    void Draw(PassProcessorGfx& processor, float lineWidth, const Colour& colour, BlendMode2D blendMode, float feather);
    // Draws the strip closed by a segment back to the first point; the point list is the same afterwards. A
    // two-point list becomes the three-point strip P0, P1, P0.
    void DrawClosed(PassProcessorGfx& processor, float lineWidth, const Colour& colour, BlendMode2D blendMode,
                    float feather);

    // The projection of a draw into a viewport of W x H pixels (rows of three, for row vectors (x, y, 1)): the
    // translation by (0.5 - W/2, 0.5 - H/2) followed by the scale (2/W, 2/H), which maps the integer point (x, y) to
    // the clip-space centre of pixel (x, y).
    [[nodiscard]] static Matrix3x3 MakeTransform(const PassProcessorGfx::Rectangle& viewport);
    // The push constants of a draw: the transform widened to 4x4 (columns (m00, m01, 0, m02), (m10, m11, 0, m12),
    // (0, 0, 1, 0), (m20, m21, 0, m22)), the colour (red, green and blue multiplied by alpha for Alpha and Additive),
    // the viewport's top-left corner, half the line width and the feather.
    [[nodiscard]] static PushConstants MakePushConstants(const Matrix3x3& transform,
                                                         const PassProcessorGfx::Rectangle& viewport, float lineWidth,
                                                         const Colour& colour, BlendMode2D blendMode, float feather);
    // The pipeline state of a strip of `pointCount` points: triangle lists; blending only while the colour's alpha is
    // below 1 or the feather is not 0, with premultiplied factors per mode (Alpha: ONE, THEIR_ALPHA_INVERSE;
    // Additive: ONE, ONE; Multiply: ZERO, THEIR_COLOR; None: off); from three points on the stencil test EQUAL 0,
    // all-ones masks, passing fragments INCREMENT_AND_CLAMP, the rest KEEP.
    [[nodiscard]] static RenderState MakeRenderState(const Colour& colour, BlendMode2D blendMode, float feather,
                                                     size_t pointCount);
    // The chunks a strip of `points` (at least two) is drawn in. Up to kMaxStripPoints points it is one chunk of all
    // of them. A longer strip is cut into chunks that share their end points, each segment in exactly one chunk, and
    // each chunk's point strip also takes the neighbouring points on either side: every point along the strip
    // while it lies within reach of the chunk's end point, and the first one beyond (at most kMaxNeighbours). The
    // reach, (1 + sqrt 2) x lineWidth / 2 + 1 pixels, covers every segment that a fragment of the chunk's end cap can
    // be within half the width of, so the fragments a chunk draws near its ends get the coverage of the whole strip
    // there; and no strip exceeds kMaxStripPoints. On a `closed` strip (last point equal to the first) the
    // neighbours continue across the joint.
    [[nodiscard]] static std::vector<Chunk> SplitStrip(std::span<const Point2D> points, float lineWidth, bool closed);
    // Writes the point strip of a chunk of `points` at `destination` (Chunk::GetStripBytes bytes, 4-byte aligned):
    // the point count, three zeros, then the points as pairs of f32.
    static void WritePointStrip(std::span<const Point2D> points, const Chunk& chunk, void* destination);
    // Writes the quads of every segment of `points` (at least two): for segment P -> Q, with d the unit direction
    // ((0, 0) for a zero-length segment, which yields a degenerate quad), t = d w/2 and m = (-d.y, d.x) w/2, the
    // vertices P - t + m, P - t - m, Q + t + m, Q + t - m (pairs of f32, 32 bytes a segment) at `vertices`, and the
    // indices (b, b + 2, b + 1), (b + 1, b + 2, b + 3) with b = 4i (u32, 24 bytes a segment) at `indices`.
    static void BuildSegmentQuads(std::span<const Point2D> points, float lineWidth, void* vertices, void* indices);

    // The scratch point list the draws read.
    std::vector<Point2D> points;
    // The projection of the last draw; the identity before the first.
    Matrix3x3 transform = Matrix3x3::Identity();
};

static_assert(sizeof(Polyline::PushConstants) == 100);

} // namespace orle
