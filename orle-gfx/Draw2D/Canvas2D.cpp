/*
 * Records Canvas2D's drawing operations into the processor's command buffer. Lines and outlines go
 * through the Polyline scratch list, one segment or ring at a time. Rectangles become polygons via
 * RectangleToPolygon and are then outlined or filled. Fills set up the fill pipeline and push the
 * viewport projection and colour once per call; then each polygon is triangulated, copied into
 * transient streaming memory, bound and drawn. Text resolves a font entry through the device's
 * FontManager, lays the text out into a mesh, fills an optional background by briefly swapping
 * color and blendMode, and draws the mesh.
 */
#include "Draw2D/Canvas2D.h"

#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/PolygonTriangulation.h"
#include "Draw2D/PushConstants2D.h"
#include "Draw2D/TextLayout.h"
#include "Draw2D/TextMesh.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/TransientAllocator.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace orle
{

namespace
{

constexpr const char* kFillProgram = "ORLE_FILL_TRIANGLES";
// The default font's size at output scale 1, pixels.
constexpr float kDefaultFontSize = 11.0f;

// The one stream the fill program reads: the triangles' corners, two f32 each.
const VertexStreamFormat& GetTriangleStream()
{
    // Built once on first use and returned by reference to every fill, so all fill calls share one
    // format object.
    static const VertexStreamFormat stream{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};
    return stream;
}

// A viewport with zero or negative width or height has nothing to draw into, and MakeFillConstants
// would divide by its size.
[[nodiscard]] bool HasArea(const PassProcessorGfx::Rectangle& viewport)
{
    return viewport.x1 > viewport.x0 && viewport.y1 > viewport.y0;
}

} // namespace

// Polygon 0 starts at point 0, every later one at the previous end: ends {4, 12} gives Get(1) =
// points [4, 12), 8 points. index must be below GetCount().
Canvas2D::Polygon Canvas2D::PolygonList::Get(size_t index) const
{
    const size_t begin = index == 0 ? 0 : ends[index - 1];
    return Polygon(points.data() + begin, ends[index] - begin);
}

// The spans point into `points`, so they stay valid only while this list is alive and its points
// vector is unchanged.
std::vector<Canvas2D::Polygon> Canvas2D::PolygonList::GetAll() const
{
    std::vector<Polygon> polygons;
    polygons.reserve(ends.size());
    for(size_t index = 0; index < ends.size(); ++index)
    {
        polygons.push_back(Get(index));
    }
    return polygons;
}

Canvas2D::Canvas2D(PassProcessorGfx& processor)
    : m_processor(&processor)
    , m_services(processor.GetServices())
{
}

// Each segment clears and refills the scratch list with its two points and draws it as an open
// line, so n segments cost n draws.
void Canvas2D::DrawLines(std::span<const Segment> segments)
{
    for(const Segment& segment : segments)
    {
        points.points.clear();
        points.points.push_back(segment.from);
        points.points.push_back(segment.to);
        points.Draw(*m_processor, lineWidth, color, blendMode, feather);
    }
}

void Canvas2D::DrawPolygons(std::span<const Polygon> polygons)
{
    for(const Polygon& polygon : polygons)
    {
        // assign replaces whatever the scratch list held from an earlier call.
        points.points.assign(polygon.begin(), polygon.end());
        points.DrawClosed(*m_processor, lineWidth, color, blendMode, feather);
    }
}

void Canvas2D::FillPolygons(std::span<const Polygon> polygons)
{
    // Returning before any set-up also keeps MakeFillConstants from dividing by a zero viewport
    // size.
    if(polygons.empty() || !HasArea(m_processor->GetViewport()))
    {
        return;
    }
    // One pipeline set-up and one push serve every polygon of the call; if the set-up fails, the
    // whole call draws nothing.
    if(!m_processor->SetupPipelineSingleStream(kFillProgram, GetTriangleStream(), MakeFillRenderState(blendMode)))
    {
        return;
    }
    PushProjectionAndColor();
    TransientAllocator& allocator = m_processor->GetTransientAllocator();
    VulkanCommandBuffer& commandBuffer = m_processor->GetCommandBuffer();
    for(const Polygon& polygon : polygons)
    {
        // An empty triangle list skips only this polygon; the remaining ones are still drawn.
        const std::vector<Point2D> triangles = TriangulatePolygons(polygon);
        if(triangles.empty())
        {
            continue;
        }
        const SoftAllocation vertices = allocator.AllocateSoftBuffer(sizeof(Point2D) * triangles.size());
        // Each polygon gets its own streaming allocation. A failed allocation, or one without a
        // CPU address to copy into, skips just this polygon.
        if(!vertices.IsValid() || vertices.address == nullptr)
        {
            continue;
        }
        std::memcpy(vertices.address, triangles.data(), sizeof(Point2D) * triangles.size());
        if(!m_processor->BindStreamingVertexBuffer(vertices))
        {
            continue;
        }
        // triangles holds corners, three per triangle, so its size is the vertex count of one
        // non-instanced draw.
        commandBuffer.GetDevice().GetDispatch().vkCmdDraw(commandBuffer.GetHandle(), uint32_t(triangles.size()), 1, 0,
                                                          0);
    }
}

void Canvas2D::DrawRectangles(std::span<const Rectangle> rectangles)
{
    // The Polygon views point into `outlines`, which lives until DrawPolygons has returned.
    const PolygonList outlines = MakeOutlinePolygons(rectangles, cornerRounding);
    const std::vector<Polygon> polygons = outlines.GetAll();
    DrawPolygons(polygons);
}

void Canvas2D::FillRectangles(std::span<const Rectangle> rectangles)
{
    // Unlike outlines, fills take the rectangles unordered and not inset.
    const PolygonList fills = MakeFillPolygons(rectangles, cornerRounding);
    const std::vector<Polygon> polygons = fills.GetAll();
    FillPolygons(polygons);
}

void Canvas2D::PushProjectionAndColor()
{
    const FillConstants constants = MakeFillConstants(m_processor->GetViewport(), color);
    PushConstants2D(*m_processor, &constants, sizeof(constants));
}

void Canvas2D::RectangleToPolygon(const Rectangle& rectangle, float cornerRounding, std::vector<Point2D>& polygon)
{
    // Negative for a reversed rectangle; the radius below uses the absolute sizes.
    const float width = rectangle.x1 - rectangle.x0;
    const float height = rectangle.y1 - rectangle.y0;
    // E.g. a 100 x 40 rectangle with rounding 0.5: e = 40 x 0.5 x 0.5 = 10.
    const float e = std::min(std::fabs(height), std::fabs(width)) * 0.5f * cornerRounding;
    // The quarter circumference e x pi / 2; for e = 10 it is about 15.7.
    const float arcLength = e * std::numbers::pi_v<float> * 2.0f * 0.25f;
    // Also catches a negative factor and not-a-number, which no conversion to a count may see.
    if(!(arcLength >= 2.0f))
    {
        polygon.push_back({rectangle.x0, rectangle.y0});
        polygon.push_back({rectangle.x1, rectangle.y0});
        polygon.push_back({rectangle.x1, rectangle.y1});
        polygon.push_back({rectangle.x0, rectangle.y1});
        return;
    }
    // For e = 10, q = 15. Because arcLength is at least 2 here, q is at least 2, so q - 1 below is
    // never zero.
    const uint64_t q = std::min(uint64_t(arcLength), kMaxArcPoints);
    // A reversed axis mirrors the arcs, so that they stay inside the rectangle.
    const float sx = width < 0.0f ? -1.0f : 1.0f;
    const float sy = height < 0.0f ? -1.0f : 1.0f;
    // q - 1 steps span a quarter turn: for q = 15 the step is pi / 28, so indices 0..14 run from
    // the start angle to start + pi/2 inclusive.
    const float step = 2.0f * std::numbers::pi_v<float> / float(4 * (q - 1));
    // When a side is exactly 2e long (a square with rounding 1), neighbouring arcs meet and the
    // next arc's first point repeats this arc's last, so one is dropped.
    const uint64_t verticalPoints = std::fabs(height) - 2.0f * e <= 0.001f ? q - 1 : q;
    const uint64_t horizontalPoints = std::fabs(width) - 2.0f * e <= 0.001f ? q - 1 : q;
    struct Arc
    {
        float cx;
        float cy;
        float start;
        uint64_t count;
    };
    const float pi = std::numbers::pi_v<float>;
    // The first and third arcs end on a vertical edge and the others on a horizontal one, so the
    // counts alternate.
    const Arc arcs[] = {
        {rectangle.x1 - sx * e, rectangle.y0 + sy * e, 0.0f, verticalPoints},
        {rectangle.x1 - sx * e, rectangle.y1 - sy * e, pi * 0.5f, horizontalPoints},
        {rectangle.x0 + sx * e, rectangle.y1 - sy * e, pi, verticalPoints},
        {rectangle.x0 + sx * e, rectangle.y0 + sy * e, pi * 1.5f, horizontalPoints},
    };
    // Room for the most points four arcs can add, q each.
    polygon.reserve(polygon.size() + 4 * q);
    for(const Arc& arc : arcs)
    {
        for(uint64_t index = 0; index < arc.count; ++index)
        {
            const float angle = arc.start + float(index) * step;
            // At t = 0 this gives (cx, cy - e), the top of the top-right arc; at t = pi/2 it gives
            // (cx + e, cy), its right end.
            polygon.push_back({arc.cx + sx * e * std::sin(angle), arc.cy - sy * e * std::cos(angle)});
        }
    }
}

Canvas2D::PolygonList Canvas2D::MakeOutlinePolygons(std::span<const Rectangle> rectangles, float cornerRounding)
{
    PolygonList list;
    list.points.reserve(4 * rectangles.size());
    list.ends.reserve(rectangles.size());
    for(const Rectangle& given : rectangles)
    {
        // Ordered first so that the one-pixel inset shrinks toward x0 and y0: x0 = 10, x1 = 20
        // gives x1 = 19, and a rectangle under one pixel wide collapses to x1 = x0.
        Rectangle rectangle{std::min(given.x0, given.x1), std::min(given.y0, given.y1), std::max(given.x0, given.x1),
                            std::max(given.y0, given.y1)};
        rectangle.x1 = rectangle.x0 + std::max(0.0f, rectangle.x1 - rectangle.x0 - 1.0f);
        rectangle.y1 = rectangle.y0 + std::max(0.0f, rectangle.y1 - rectangle.y0 - 1.0f);
        RectangleToPolygon(rectangle, cornerRounding, list.points);
        // The running point count marks where this rectangle's ring ends, for PolygonList::Get.
        list.ends.push_back(list.points.size());
    }
    return list;
}

Canvas2D::PolygonList Canvas2D::MakeFillPolygons(std::span<const Rectangle> rectangles, float cornerRounding)
{
    PolygonList list;
    list.points.reserve(4 * rectangles.size());
    list.ends.reserve(rectangles.size());
    for(const Rectangle& rectangle : rectangles)
    {
        RectangleToPolygon(rectangle, cornerRounding, list.points);
        list.ends.push_back(list.points.size());
    }
    return list;
}

RenderState Canvas2D::MakeFillRenderState(BlendMode blendMode)
{
    // Starts from RenderState's defaults; only the topology and blend fields are changed below.
    RenderState state;
    state.primitiveTopology = PrimitiveTopology::TRIANGLE_LIST;
    const auto blend = [&state](BlendFactor source, BlendFactor target)
    {
        state.blendEnabled = true;
        state.sourceColorFactor = state.sourceAlphaFactor = source;
        state.targetColorFactor = state.targetAlphaFactor = target;
    };
    // A value outside the four cases leaves the blend fields at RenderState's defaults.
    switch(blendMode)
    {
        case BlendMode::None:
            state.blendEnabled = false;
            state.sourceColorFactor = state.sourceAlphaFactor = BlendFactor::ONE;
            state.targetColorFactor = state.targetAlphaFactor = BlendFactor::ZERO;
            break;
        case BlendMode::Alpha:
            blend(BlendFactor::OUR_ALPHA, BlendFactor::THEIR_ALPHA_INVERSE);
            break;
        case BlendMode::Additive:
            blend(BlendFactor::OUR_ALPHA, BlendFactor::ONE);
            break;
        case BlendMode::Multiply:
            // Source weight zero and target weighted by the source colour: the result is the
            // target times the colour.
            blend(BlendFactor::ZERO, BlendFactor::THEIR_COLOR);
            break;
    }
    return state;
}

Canvas2D::FillConstants Canvas2D::MakeFillConstants(const PassProcessorGfx::Rectangle& viewport, const Colour& colour)
{
    // For an 800 x 600 viewport, x' = x x 2/800 - 1 and y' = y x 2/600 - 1: pixel (0, 0) maps to
    // (-1, -1) and (800, 600) to (1, 1), which keeps the origin top-left in Vulkan's downward clip
    // y.
    const float width = float(viewport.x1 - viewport.x0);
    const float height = float(viewport.y1 - viewport.y0);
    FillConstants constants;
    constants.transform = {2.0f / width, 0.0f, 0.0f, 0.0f, 0.0f,  2.0f / height, 0.0f, 0.0f,
                           0.0f,         0.0f, 0.0f, 0.0f, -1.0f, -1.0f,         0.0f, 1.0f};
    constants.colour = colour;
    return constants;
}

bool Canvas2D::SetFontSize(int32_t pixelSize)
{
    // Without a font manager registered for the device, `font` keeps its old value.
    FontManager* manager = VulkanServiceLocator<FontManager>::Get(&m_processor->GetCommandBuffer().GetDevice());
    if(manager == nullptr)
    {
        return false;
    }
    // The result replaces `font` even when it is unusable; the return value tells the caller which
    // case happened.
    font = manager->GetFont(EmbeddedFonts::GetSans(), 0, pixelSize);
    return font.IsUsable();
}

FontManager::FontEntry* Canvas2D::ResolveFont() const
{
    FontManager* manager = VulkanServiceLocator<FontManager>::Get(&m_processor->GetCommandBuffer().GetDevice());
    if(manager == nullptr)
    {
        return nullptr;
    }
    // A usable handle is looked up as it is; any other handle falls back to the default size
    // scaled by the output scale.
    if(font.IsUsable())
    {
        return manager->FindFont(font);
    }
    // Not kept: the manager's cache answers the next call at once.
    const FontHandle fallback =
        manager->GetFont(EmbeddedFonts::GetSans(), 0, int32_t(kDefaultFontSize * m_processor->GetOutputScale()));
    return manager->FindFont(fallback);
}

float Canvas2D::DrawText(std::string_view text, float x, float y, float rotationDegrees, TextAnchor anchor,
                         TextJustify justify)
{
    FontManager::FontEntry* entry = ResolveFont();
    // Any missing piece draws nothing and reports a height of 0.
    if(entry == nullptr || !entry->provider || !entry->atlas)
    {
        return 0.0f;
    }
    TextLayout layout(*entry->atlas, entry->provider->GetMetrics());
    // This height is what the call returns, even when the mesh turns out to have no glyphs.
    const uint32_t height = layout.AddText(text, anchor, justify);
    const std::unique_ptr<TextMesh> mesh = layout.BuildMesh(*m_processor);
    if(!mesh)
    {
        return 0.0f;
    }
    // A text without glyphs has no box to put a background behind.
    const TextBox& box = mesh->GetBox();
    if(textBackgroundColor[3] > 0.0f && !box.IsEmpty())
    {
        // The box corners may come in either order, so they are sorted before the margin is added.
        const double left = std::min(box.x0, box.x1);
        const double right = std::max(box.x0, box.x1);
        const double top = std::min(box.y0, box.y1);
        const double bottom = std::max(box.y0, box.y1);
        const double centreX = (left + right) * 0.5;
        const double centreY = (top + bottom) * 0.5;
        // The margin is added on both sides: a 30-pixel-wide text with a margin of 2 gives a
        // 34-pixel box around the same centre. x and y then shift it by the untruncated anchor.
        const double halfWidth = std::max(0.0, (right - left) + 2.0 * double(textMargin[0])) * 0.5;
        const double halfHeight = std::max(0.0, (bottom - top) + 2.0 * double(textMargin[1])) * 0.5;
        const Rectangle background{float(centreX - halfWidth + double(x)), float(centreY - halfHeight + double(y)),
                                   float(centreX + halfWidth + double(x)), float(centreY + halfHeight + double(y))};
        // FillRectangles reads color and blendMode, so both are swapped for the background and
        // restored afterwards, leaving the fields as the caller set them.
        const Colour savedColour = color;
        const BlendMode savedBlendMode = blendMode;
        color = textBackgroundColor;
        blendMode = BlendMode::Alpha;
        FillRectangles(std::span(&background, 1));
        color = savedColour;
        blendMode = savedBlendMode;
    }
    // Text without glyphs skips only the glyph draw; the draw's own result is not checked.
    if(mesh->GetGlyphCount() != 0)
    {
        (void)mesh->Draw(*m_processor, color, int32_t(x), int32_t(y), rotationDegrees);
    }
    return float(height);
}

float Canvas2D::DrawText(const char* text, float x, float y, float rotationDegrees, TextAnchor anchor)
{
    // A null pointer becomes an empty view, which still resolves a font and returns the layout's
    // height.
    return DrawText(std::string_view(text != nullptr ? text : ""), x, y, rotationDegrees, anchor, TextJustify::Left);
}

} // namespace orle
