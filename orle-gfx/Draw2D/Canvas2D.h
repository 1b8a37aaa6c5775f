#pragma once

#include "Draw2D/BlendMode2D.h"
#include "Draw2D/FontHandle.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/Point2D.h"
#include "Draw2D/Polyline.h"
#include "Draw2D/TextAnchor.h"
#include "FrameGraph/EngineServices.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "Vulkan/RenderState.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace orle
{

// The immediate-mode 2D drawing interface of the engine: a pass that draws 2D content makes one on the stack in its
// Render from the processor it is handed, sets the public state fields and calls drawing operations. Every
// operation records at once into the pass's command buffer through the processor: it sets up a pipeline for one of
// the built-in 2D programs, pushes constants, writes its vertices into the frame's streaming memory and draws.
// Nothing is batched across calls, and what the GPU reads stays alive through the processor's referenced handles.
//
// Coordinates are pixels of the processor's viewport: origin at its top-left corner, x to the right, y downwards.
// Fills read integer coordinates as pixel edges, lines and outlines as pixel centres. Lines and outlines are drawn
// by the context's Polyline (`points`), one draw per segment or outline, each with its own pipeline set-up; filled
// polygons are triangulated by TriangulatePolygons and drawn one draw per polygon after one pipeline set-up per call.
// A failed step (pipeline, streaming allocation, binding) skips the primitive it concerns after the processor's
// error, and changes no field.
//
// Points to the processor (not owned), which outlives it; copies the processor's engine services. Owns its scratch
// point list. Used only by the thread recording the pass, while the pass's render pass is active; a viewport change
// between calls (ViewportScope) applies to the following calls.
class Canvas2D
{
public:
    using BlendMode = BlendMode2D;
    // Red, green, blue, alpha in 0..1.
    using Colour = std::array<float, 4>;
    using Point = Point2D;
    // A line segment from one point to another.
    struct Segment
    {
        Point2D from;
        Point2D to;
    };
    // The corners (x0, y0) and (x1, y1); not required to be ordered.
    struct Rectangle
    {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
    };
    // A ring of points, closed implicitly from the last point back to the first.
    using Polygon = std::span<const Point2D>;

    // Polygons stored one after another: polygon i is points [ends[i - 1], ends[i]) (from 0 for the first).
    struct PolygonList
    {
        std::vector<Point2D> points;
        std::vector<size_t> ends;

        [[nodiscard]] size_t GetCount() const { return ends.size(); }
        [[nodiscard]] Polygon Get(size_t index) const;
        // Every polygon, as views into `points`.
        [[nodiscard]] std::vector<Polygon> GetAll() const;
    };

    // The push constants of the fill program: the projection from viewport pixels to clip space (column-major;
    // columns (2/w, 0, 0, 0), (0, 2/h, 0, 0), (0, 0, 0, 0), (-1, -1, 0, 1)), then the colour. 80 bytes.
    struct FillConstants
    {
        std::array<float, 16> transform{};
        Colour colour{};
    };

    // The most points one quarter arc of a rounded rectangle gets. One point per pixel of arc length up to a radius
    // of about 81 pixels; above it the chords stay far below a pixel off the circle (0.02 pixels at a radius of 1000),
    // and polygons stay small enough for the quadratic polygon test and triangulation of every fill.
    static constexpr uint64_t kMaxArcPoints = 128;

    explicit Canvas2D(PassProcessorGfx& processor);

    Canvas2D(const Canvas2D&) = delete;
    Canvas2D& operator=(const Canvas2D&) = delete;

    // Each segment as its own two-point wide line (one draw per segment).
    void DrawLines(std::span<const Segment> segments);
    // The closed outline of each polygon.
    void DrawPolygons(std::span<const Polygon> polygons);
    // The interior of each polygon; polygons IsSimplePolygon refuses draw nothing.
    void FillPolygons(std::span<const Polygon> polygons);
    // Outlines of the rectangles (MakeOutlinePolygons), corner arcs set by `cornerRounding`.
    void DrawRectangles(std::span<const Rectangle> rectangles);
    // The filled rectangles (MakeFillPolygons), corner arcs set by `cornerRounding`.
    void FillRectangles(std::span<const Rectangle> rectangles);

    // Appends the rectangle's outline with the context's `cornerRounding` (the static form below).
    void RectangleToPolygon(const Rectangle& rectangle, std::vector<Point2D>& polygon) const
    {
        RectangleToPolygon(rectangle, cornerRounding, polygon);
    }
    // Pushes the fill constants for the processor's viewport and `color` on the bound pipeline.
    void PushProjectionAndColor();

    // -- Text ------------------------------------------------------------------------------------------------------
    // Texts are drawn with `font`, or without a usable one with the embedded sans face at 11 pixels times the pass's
    // output scale, from the font manager that serves the processor's device (VulkanServiceLocator).

    // Replaces `font` by the embedded sans face at pixelSize pixels (face 0, bitmap, no spread) and says whether the
    // new font is usable. Without a font manager for the device, false with `font` unchanged.
    [[nodiscard]] bool SetFontSize(int32_t pixelSize);
    // Draws a block of UTF-8 text (line feeds start new lines; malformed bytes draw the replacement glyph) with its
    // anchor point at (x, y), turned by rotationDegrees counter-clockwise about that point, in `color`. Glyphs sit
    // on whole pixels: x and y are truncated toward zero. When `textBackgroundColor` has any alpha, a box around the
    // text's glyphs, `textMargin` wider on each side and not rotated, is filled first. Returns the block's height
    // (lines times the font's line height, in pixels), or 0 when there is no font or no mesh.
    float DrawText(std::string_view text, float x, float y, float rotationDegrees, TextAnchor anchor,
                   TextJustify justify);
    // The same for a null-terminated string (null reads as empty), justified left.
    float DrawText(const char* text, float x, float y, float rotationDegrees, TextAnchor anchor);
    // The provider and atlas to draw text with (see above); null without a font manager or font.
    [[nodiscard]] FontManager::FontEntry* ResolveFont() const;

    // Appends the outline of a rectangle with a corner factor (0: sharp corners, 1: quarter circles of half the
    // shorter side). The radius is e = min(|x1 - x0|, |y1 - y0|) x 0.5 x rounding and each quarter arc gets
    // q = truncate(e x pi / 2) points (at most kMaxArcPoints), from its start angle to its end angle inclusive. With
    // q of 1 or less (no rounding, a small radius, a negative factor) the four corners (x0, y0), (x1, y0), (x1, y1),
    // (x0, y1) are appended. Otherwise four arcs, each point (cx + e sin t, cy - e cos t) in single precision with t
    // advancing by 2 pi / (4 (q - 1)): top right from t = 0, bottom right from pi/2, bottom left from pi, top left
    // from 3 pi/2, around the centres inset by e from the corners. An arc drops its last point when the straight
    // edge it meets has no length (the side minus 2e is 0.001 or less), so no point repeats. An ordered rectangle
    // gives a ring that runs clockwise on the screen from its top edge; a reversed axis mirrors the ring.
    static void RectangleToPolygon(const Rectangle& rectangle, float cornerRounding, std::vector<Point2D>& polygon);
    // What DrawRectangles outlines: each rectangle ordered (x0 <= x1, y0 <= y1), its far edges pulled in by one
    // pixel (x1 = x0 + max(0, x1 - x0 - 1), likewise y1) so that the outline's centre line runs through the first
    // and last pixel rows and columns, then converted.
    [[nodiscard]] static PolygonList MakeOutlinePolygons(std::span<const Rectangle> rectangles, float cornerRounding);
    // What FillRectangles fills: each rectangle converted as it is, neither ordered nor inset (a reversed one gives a
    // counter-clockwise ring, which fills all the same).
    [[nodiscard]] static PolygonList MakeFillPolygons(std::span<const Rectangle> rectangles, float cornerRounding);
    // The pipeline state of a fill: triangle lists, blending by mode with straight alpha:
    //
    //   mode      source factors   target factors        blending
    //   None      ONE              ZERO                  off
    //   Alpha     OUR_ALPHA        THEIR_ALPHA_INVERSE   on
    //   Additive  OUR_ALPHA        ONE                   on
    //   Multiply  ZERO             THEIR_COLOR           on
    //
    // (the same factors for colour and alpha), the rest RenderState's defaults.
    [[nodiscard]] static RenderState MakeFillRenderState(BlendMode blendMode);
    [[nodiscard]] static FillConstants MakeFillConstants(const PassProcessorGfx::Rectangle& viewport,
                                                         const Colour& colour);

    // Colour of every primitive and of text.
    Colour color{1.0f, 1.0f, 1.0f, 1.0f};
    // Width of lines and outlines, pixels.
    float lineWidth = 1.0f;
    // Width of the soft edge of lines, pixels.
    float feather = 0.0f;
    // Rectangle corner factor: 0 = sharp corners, 1 = quarter circles of half the shorter side.
    float cornerRounding = 0.0f;
    BlendMode blendMode = BlendMode::Alpha;
    // Colour of the box drawn behind each text; no box while its alpha is 0.
    Colour textBackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    // Margin of that box around the text (x, y), pixels.
    std::array<float, 2> textMargin{2.0f, 2.0f};
    // The current font: any handle of the device's font manager; empty draws with the default (see DrawText).
    FontHandle font;
    // Scratch point list reused by every line and outline call.
    Polyline points;

private:
    PassProcessorGfx* m_processor; // not owned
    EngineServices m_services;
};

static_assert(sizeof(Canvas2D::FillConstants) == 80);

} // namespace orle
