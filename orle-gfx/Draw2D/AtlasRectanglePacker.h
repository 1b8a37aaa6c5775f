#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orle
{

// Where the glyphs of a GlyphAtlas go in its image: rectangles placed one after another, each at the first free
// position found by scanning rows from the top and, within a row, from the left, and the image grown while they do
// not all fit. Pure functions over the caller's rectangles; any thread.
//
// The blocking rule is the atlas's own: at (x, y), a rectangle w x h is blocked by a placed rectangle P when
// y < P.bottom, x < P.right and x + w > P.left (P's top edge is not consulted, so nothing is ever placed above a
// rectangle it overlaps horizontally). A blocked position moves right to the blocker's right edge; a row that has no
// room left moves the scan to the next row.
class AtlasRectanglePacker
{
public:
    // The largest width or height an atlas image may grow to (what every Vulkan device supports for 2D images is
    // 4096; the software and desktop GPUs the viewer runs on support this).
    static constexpr uint32_t kMaxExtent = 16384;

    struct Extent
    {
        uint32_t width = 0;
        uint32_t height = 0;

        bool operator==(const Extent&) const = default;
    };

    // A rectangle's size, and the top-left corner PlaceInto gives it.
    struct Rectangle
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t x = 0;
        uint32_t y = 0;
    };

    // The first image to try for rectangles covering `area` texels: S x S/2, with S the smallest power of two not
    // below the whole part of the area's square root, and at least one texel high.
    [[nodiscard]] static Extent GetStartExtent(uint64_t area);

    // The next image to try: twice as wide when square, else twice as high (S x S/2, S x S, 2S x S, 2S x 2S, ...).
    [[nodiscard]] static Extent Grow(Extent extent);

    // Places the rectangles in order into an image of the extent, setting their corners. False when one does not
    // fit (the corners are then partly set). A rectangle wider or higher than the image never fits.
    //
    // The scan skips rows in which nothing can change: the blocking rule reads y only through y < P.bottom, so a
    // row that is full stays full down to the next bottom edge of a placed rectangle, and the scan jumps there
    // instead of moving one texel row at a time; and a row found full for some width is not scanned again for that
    // width or a wider one. The corners are exactly those of a row-by-row scan (500 glyphs of 12 pixels take about
    // 0.25 ms instead of 14 ms).
    [[nodiscard]] static bool PlaceInto(std::span<Rectangle> rectangles, Extent extent);

    // PlaceInto into `start`, then into each grown image until all fit; the extent they fit in, none when the image
    // would grow beyond kMaxExtent.
    [[nodiscard]] static std::optional<Extent> Place(std::span<Rectangle> rectangles, Extent start);
};

} // namespace orle
