#pragma once

#include "Draw2D/FontMetrics.h"
#include "Draw2D/GlyphInstance.h"
#include "Draw2D/TextAnchor.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace orle
{

class GlyphAtlas;
struct GlyphBitmap;
class PassProcessorGfx;
class TextMesh;

// Turns runs of UTF-8 text into positioned glyph quads of one font: decodes each run, makes sure its glyphs are in
// the font's atlas, walks a pen over the code points (kerning, tabs, line feeds, carriage returns, vertical tabs),
// aligns the lines of a run of several lines, and moves each run so that its anchor lies at the text's origin. The
// result is a TextMesh: one 32-byte GlyphInstance per visible code point, the box of all runs and the atlas image.
//
// Points to the font's GlyphAtlas (and through it its GlyphProvider), which outlives the layout; owns its runs. Used
// by one thread for one draw: the 2D drawing context builds a layout and a mesh per text. It holds the atlas lock
// while adding a run's code points and while laying out and building the mesh, never in between.
class TextLayout
{
public:
    // One text added to the layout, decoded to code points. A code point is visible (makes a glyph) when it is in
    // 33-126 or at least 160.
    struct Run
    {
        std::vector<char32_t> codePoints;
        uint64_t visibleCount = 0;
        uint32_t lineCount = 1;
        TextJustify justify = TextJustify::Left;
        int32_t offsetX = 0;
        int32_t offsetY = 0;
        TextAnchor anchor = TextAnchor::TopLeft;
    };

    TextLayout(GlyphAtlas& atlas, const FontMetrics& metrics);

    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Appends a run of the text and stores its glyphs in the atlas; returns its line count (1 + its line feeds)
    // times the font's line height. Text comes from profiled programs: malformed UTF-8 is decoded to U+FFFD per
    // malformed sequence and never read past its end; decoding stops at a NUL byte.
    uint32_t AddText(std::string_view text, TextAnchor anchor, TextJustify justify);

    // The runs laid out into instances of this frame's streaming memory (or, when none can be had, of a device
    // vertex buffer uploaded and waited for), with the atlas packed if it gained glyphs, as a mesh. None when
    // neither kind of memory can be had. A layout without visible code points gives a mesh of no glyphs.
    [[nodiscard]] std::unique_ptr<TextMesh> BuildMesh(PassProcessorGfx& processor);

    // Lays the runs out into `destination` (GetVisibleCount() instances, the runs one after another) under the
    // atlas lock, packing the atlas first if it gained glyphs, and returns the box of all runs relative to the
    // origin, at least one pixel wide and high (a run without glyphs counts as the point at its origin).
    TextBox LayoutInto(std::span<GlyphInstance> destination);

    // The visible code points of all runs, one instance each.
    [[nodiscard]] uint64_t GetVisibleCount() const;
    [[nodiscard]] const std::vector<Run>& GetRuns() const { return m_runs; }
    [[nodiscard]] const FontMetrics& GetMetrics() const { return m_metrics; }

    [[nodiscard]] static bool IsVisible(char32_t codePoint)
    {
        return (codePoint >= 33 && codePoint <= 126) || codePoint >= 160;
    }

private:
    // Lays one run out at the start of `destination`, moved to its anchor, and widens the mesh box by it.
    void LayoutRun(const Run& run, std::span<GlyphInstance> destination, TextBox& meshBox);
    // The pen walk of one run before anchoring; the box of its glyph quads (empty without visible code points).
    [[nodiscard]] TextBox LayoutGlyphs(const Run& run, std::span<GlyphInstance> destination);
    // The atlas's glyph for the code point (the missing glyph when no face maps it or it is not stored), after
    // packing the atlas if it is dirty, so that every texture rectangle read belongs to the image the mesh binds.
    [[nodiscard]] const GlyphBitmap& FindGlyph(char32_t codePoint);

    GlyphAtlas* m_atlas; // not owned
    FontMetrics m_metrics;
    std::vector<Run> m_runs;
};

} // namespace orle
