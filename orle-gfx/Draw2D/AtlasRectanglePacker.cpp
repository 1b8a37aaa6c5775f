#include "Draw2D/AtlasRectanglePacker.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

namespace orle
{

AtlasRectanglePacker::Extent AtlasRectanglePacker::GetStartExtent(uint64_t area)
{
    const auto root = uint64_t(std::sqrt(double(area)));
    uint64_t side = 1;
    while(side < root)
    {
        side *= 2;
    }
    return Extent{uint32_t(side), uint32_t(std::max<uint64_t>(1, side / 2))};
}

AtlasRectanglePacker::Extent AtlasRectanglePacker::Grow(Extent extent)
{
    if(extent.width == extent.height)
    {
        return Extent{extent.width * 2, extent.height};
    }
    return Extent{extent.width, extent.height * 2};
}

bool AtlasRectanglePacker::PlaceInto(std::span<Rectangle> rectangles, Extent extent)
{
    // The placed rectangles ordered by their left edge, so that a row's scan meets possible blockers from the left
    // and stops at the first one that starts right of the rectangle.
    std::vector<const Rectangle*> byLeft;
    byLeft.reserve(rectangles.size());
    // The bottom edges of the placed rectangles: the rows where a scan can go on after a full row.
    std::set<int64_t> bottoms;
    // Per row already found full, the narrowest width it was full for. Placing more rectangles only adds blockers to
    // a row, and a wider rectangle is blocked wherever a narrower one is, so the row stays full for that width and
    // every wider one.
    std::unordered_map<int64_t, int64_t> fullRows;

    for(Rectangle& rectangle : rectangles)
    {
        const int64_t width = rectangle.width;
        const int64_t height = rectangle.height;
        if(width > extent.width || height > extent.height)
        {
            return false;
        }
        int64_t y = 0;
        for(;;)
        {
            const auto full = fullRows.find(y);
            if(full == fullRows.end() || width < full->second)
            {
                // The first x the rectangle is not blocked at in this row: every blocker moves x to its right edge,
                // and a blocker further left than the current x cannot block again once x has passed its right edge.
                int64_t x = 0;
                for(const Rectangle* placed : byLeft)
                {
                    if(int64_t(placed->x) >= x + width)
                    {
                        break;
                    }
                    if(y < int64_t(placed->y) + placed->height && x < int64_t(placed->x) + placed->width)
                    {
                        x = int64_t(placed->x) + placed->width;
                    }
                }
                if(x + width <= extent.width)
                {
                    rectangle.x = uint32_t(x);
                    rectangle.y = uint32_t(y);
                    break;
                }
                fullRows[y] = width;
            }
            // The row is full: the next row where a blocker ends. A row is only full because of blockers that reach
            // below its top, so a next row always exists; the test keeps the sum in range all the same.
            const auto next = bottoms.upper_bound(y);
            if(next == bottoms.end() || *next + height > extent.height)
            {
                return false;
            }
            y = *next;
        }
        const auto position = std::upper_bound(byLeft.begin(), byLeft.end(), rectangle.x,
                                               [](uint32_t left, const Rectangle* placed) { return left < placed->x; });
        byLeft.insert(position, &rectangle);
        bottoms.insert(int64_t(rectangle.y) + rectangle.height);
    }
    return true;
}

std::optional<AtlasRectanglePacker::Extent> AtlasRectanglePacker::Place(std::span<Rectangle> rectangles, Extent start)
{
    for(Extent extent = start; extent.width <= kMaxExtent && extent.height <= kMaxExtent; extent = Grow(extent))
    {
        if(PlaceInto(rectangles, extent))
        {
            return extent;
        }
    }
    return std::nullopt;
}

} // namespace orle
