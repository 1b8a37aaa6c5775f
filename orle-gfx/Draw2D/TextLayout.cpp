/*
 * Lays runs of decoded text out as glyph instances and packages them as a TextMesh. AddText
 * decodes a run, counts its lines and visible code points, and registers its code points with the
 * atlas. BuildMesh finds memory for GetVisibleCount() instances and calls LayoutInto, which gives
 * each run its slice through LayoutRun. LayoutRun takes the unanchored quads from LayoutGlyphs,
 * shifts them by the anchor translation and the run's offset, and grows the mesh box. LayoutInto
 * takes the atlas lock again while BuildMesh already holds it.
 */
#include "Draw2D/TextLayout.h"

#include "Core/String.h"
#include "Draw2D/GlyphAtlas.h"
#include "Draw2D/GlyphProvider.h"
#include "Draw2D/TextMesh.h"
#include "Engine/BufferManager.h"
#include "Engine/StagingHandle.h"
#include "Engine/TransferManager.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/PassProcessorGfx.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <optional>

namespace orle
{
namespace
{

constexpr uint32_t kTabSpaces = 4;
constexpr uint32_t kVerticalTabLines = 3;

// The first and one-past-last instance of one line of a run.
struct Line
{
    // These are indices into the run's slice of instances; a line without visible glyphs has first
    // == end.
    size_t first = 0;
    size_t end = 0;
};

} // namespace

TextLayout::TextLayout(GlyphAtlas& atlas, const FontMetrics& metrics)
    : m_atlas(&atlas)
    , m_metrics(metrics)
{
}

uint32_t TextLayout::AddText(std::string_view text, TextAnchor anchor, TextJustify justify)
{
    Run& run = m_runs.emplace_back();
    run.codePoints = String(text).ToCodePoints();
    // Only line feeds count here. A vertical tab moves the baseline in LayoutGlyphs without adding
    // a line.
    run.lineCount = 1 + uint32_t(std::count(run.codePoints.begin(), run.codePoints.end(), U'\n'));
    // This count fixes the size of the run's slice in LayoutInto. It matches what LayoutGlyphs
    // writes because both use IsVisible.
    run.visibleCount = uint64_t(std::count_if(run.codePoints.begin(), run.codePoints.end(), &IsVisible));
    run.justify = justify;
    run.anchor = anchor;
    {
        std::lock_guard<RecursiveLock> guard(m_atlas->GetLock());
        // Code points without a glyph are drawn with the missing glyph; nothing else to do about them here.
        (void)m_atlas->AddCodePoints(run.codePoints);
    }
    // A negative line height counts as 0. For example, 3 lines at height 18 return 54.
    return run.lineCount * uint32_t(std::max(0, m_metrics.lineHeight));
}

uint64_t TextLayout::GetVisibleCount() const
{
    uint64_t count = 0;
    for(const Run& run : m_runs)
    {
        count += run.visibleCount;
    }
    return count;
}

std::unique_ptr<TextMesh> TextLayout::BuildMesh(PassProcessorGfx& processor)
{
    const uint64_t glyphCount = GetVisibleCount();
    // For example, 10 glyphs at 32 bytes each take 320 bytes.
    const uint64_t byteSize = glyphCount * sizeof(GlyphInstance);
    // The lock is held through the whole build, so the image the mesh binds is the one the layout
    // packed against.
    std::lock_guard<RecursiveLock> guard(m_atlas->GetLock());
    const auto makeMesh = [&](const TextBox& box, TextMesh::Instances instances)
    {
        return std::make_unique<TextMesh>(m_atlas->GetImage(), m_atlas->GetProvider().GetRasterMode(), box, glyphCount,
                                          std::move(instances));
    };

    if(glyphCount == 0)
    {
        // An empty layout is still laid out, into an empty span, so that the mesh gets the runs'
        // box; it gets no memory.
        return makeMesh(LayoutInto({}), SoftAllocation{});
    }

    const SoftAllocation streaming = processor.GetTransientAllocator().AllocateSoftBuffer(byteSize);
    if(streaming.IsValid())
    {
        assert(reinterpret_cast<uintptr_t>(streaming.address) % alignof(GlyphInstance) == 0);
        const TextBox box = LayoutInto({static_cast<GlyphInstance*>(streaming.address), size_t(glyphCount)});
        return makeMesh(box, streaming);
    }

    // Without streaming memory, the instances go through a staging buffer into a vertex buffer of their own.
    TransferManager* transferManager = m_atlas->GetTransferManager();
    if(transferManager == nullptr)
    {
        return nullptr;
    }
    StagingHandle staging = transferManager->GetBufferManager().CreateStagingBuffer(byteSize);
    if(!staging.IsValid() || staging.GetAddress() == nullptr)
    {
        return nullptr;
    }
    staging.SetRange(0, byteSize, staging.GetAddress());
    // The layout writes straight into the staging memory before the transfer that copies it
    // starts.
    const TextBox box = LayoutInto({static_cast<GlyphInstance*>(staging.GetAddress()), size_t(glyphCount)});
    const TransferHandle<VertexHandle> transfer = transferManager->StartVertexTransfer(staging);
    if(!transfer.IsValid())
    {
        return nullptr;
    }
    VertexHandle vertices = transferManager->FinishVertexTransfer(transfer);
    if(!vertices.IsValid())
    {
        return nullptr;
    }
    return makeMesh(box, std::move(vertices));
}

TextBox TextLayout::LayoutInto(std::span<GlyphInstance> destination)
{
    assert(destination.size() >= GetVisibleCount());
    std::lock_guard<RecursiveLock> guard(m_atlas->GetLock());
    TextBox meshBox;
    // The runs' slices follow one another in run order.
    size_t next = 0;
    for(const Run& run : m_runs)
    {
        LayoutRun(run, destination.subspan(next, size_t(run.visibleCount)), meshBox);
        next += size_t(run.visibleCount);
    }
    // No visible glyph was looked up, so nothing packed the atlas yet.
    if(m_atlas->IsDirty())
    {
        (void)m_atlas->Pack();
    }
    return meshBox;
}

void TextLayout::LayoutRun(const Run& run, std::span<GlyphInstance> destination, TextBox& meshBox)
{
    TextBox runBox = LayoutGlyphs(run, destination);
    if(runBox.IsEmpty())
    {
        // A run without glyphs becomes a 0 x 0 box at its origin, which gives the anchor a
        // non-empty box.
        runBox = TextBox{0, 0, 0, 0};
    }
    const Matrix4x4 anchorTransform = TextAnchorTransform(run.anchor, m_metrics, runBox);
    // The anchor offsets are whole numbers held as floats; the run's own offset is added on top.
    const int32_t dx = int32_t(anchorTransform.At(3, 0)) + run.offsetX;
    const int32_t dy = int32_t(anchorTransform.At(3, 1)) + run.offsetY;
    for(GlyphInstance& instance : destination)
    {
        instance.x0 += dx;
        instance.x1 += dx;
        instance.y0 += dy;
        instance.y1 += dy;
    }
    // Every run covers at least one pixel from its first corner.
    meshBox.x0 = std::min(meshBox.x0, runBox.x0 + dx);
    meshBox.y0 = std::min(meshBox.y0, runBox.y0 + dy);
    // The + 1 keeps the box at least one pixel wide. For example, a run without glyphs at dx = 0
    // gives x0 = 0 and x1 = 1.
    meshBox.x1 = std::max({meshBox.x1, runBox.x0 + dx + 1, runBox.x1 + dx});
    meshBox.y1 = std::max({meshBox.y1, runBox.y0 + dy + 1, runBox.y1 + dy});
}

TextBox TextLayout::LayoutGlyphs(const Run& run, std::span<GlyphInstance> destination)
{
    GlyphProvider& provider = m_atlas->GetProvider();
    // Spaces and tabs use the font's largest advance when the provider has no space advance.
    const int32_t space = provider.GetSpaceAdvance().value_or(m_metrics.maxAdvance);
    const bool kerns = provider.HasKerning();
    int32_t pen = 0;
    // The first baseline lies one ascender below the top, and y grows downwards.
    int32_t baseline = m_metrics.ascender;
    // The last visible code point, kept across spaces and line breaks: kerning applies between the visible glyphs on
    // either side of them.
    char32_t previous = 0;
    TextBox box;
    std::vector<Line> lines;
    Line line;
    size_t written = 0;

    for(const char32_t codePoint : run.codePoints)
    {
        if(IsVisible(codePoint))
        {
            // Kerning needs an earlier visible glyph, so the first glyph of a run gets none.
            const int32_t kerning = kerns && previous != 0 ? provider.GetKerning(previous, codePoint) : 0;
            const GlyphBitmap& glyph = FindGlyph(codePoint);
            GlyphInstance& instance = destination[written++];
            // For example, pen 10, bearing 2 and spread 4 give x0 = 8; the quad reaches out by the
            // spread.
            instance.x0 = glyph.bearingX + pen + kerning - m_metrics.spread;
            instance.x1 = instance.x0 + int32_t(glyph.width);
            instance.y0 = baseline - glyph.bearingY - m_metrics.spread;
            instance.y1 = instance.y0 + int32_t(glyph.height);
            instance.u0 = glyph.u0;
            instance.v0 = glyph.v0;
            instance.u1 = glyph.u1;
            instance.v1 = glyph.v1;
            box.Include(instance.x0, instance.y0);
            box.Include(instance.x1, instance.y1);
            pen += kerning + glyph.advance;
            previous = codePoint;
            continue;
        }
        switch(codePoint)
        {
            case U'\t':
                pen += int32_t(kTabSpaces) * space;
                break;
            // A line feed closes the current line at the written count, then starts the next one
            // with the pen at 0.
            case U'\n':
                baseline += m_metrics.lineHeight;
                line.end = written;
                lines.push_back(line);
                line.first = written;
                pen = 0;
                break;
            // A carriage return only resets the pen, so the glyphs that follow stay in the same
            // Line entry.
            case U'\r':
                pen = 0;
                break;
            // A vertical tab keeps the pen and the Line entry, so justification treats the glyphs
            // on both sides as one line.
            case U'\v':
                baseline += int32_t(kVerticalTabLines) * m_metrics.lineHeight;
                break;
            case U' ':
                pen += space;
                break;
            // Other invisible code points, such as controls and 127-159, take no space.
            default:
                break;
        }
    }
    line.end = written;
    lines.push_back(line);

    // Left alignment needs no shift, since every line starts at pen 0. The other modes align each
    // line against the width of the run's box, which spans all its lines.
    if(lines.size() > 1 && (run.justify == TextJustify::Center || run.justify == TextJustify::Right))
    {
        for(const Line& aligned : lines)
        {
            if(aligned.first == aligned.end)
            {
                continue;
            }
            const int32_t lineWidth = destination[aligned.end - 1].x1 - destination[aligned.first].x0;
            int32_t shift = (box.x1 - box.x0) - lineWidth;
            if(run.justify == TextJustify::Center)
            {
                // Integer division truncates, so for Center an odd remainder leaves the extra
                // pixel on the right. The box returned is the one measured before any shift.
                shift /= 2;
            }
            for(size_t index = aligned.first; index < aligned.end; ++index)
            {
                destination[index].x0 += shift;
                destination[index].x1 += shift;
            }
        }
    }
    return box;
}

const GlyphBitmap& TextLayout::FindGlyph(char32_t codePoint)
{
    const std::optional<GlyphKey> key = m_atlas->GetProvider().FindGlyphKey(codePoint);
    if(m_atlas->IsDirty())
    {
        (void)m_atlas->Pack();
    }
    const GlyphBitmap* glyph = key.has_value() ? m_atlas->FindGlyph(*key) : nullptr;
    // Falling back to the missing glyph means every visible code point writes exactly one
    // instance.
    return glyph != nullptr ? *glyph : m_atlas->GetMissingGlyph();
}

} // namespace orle
