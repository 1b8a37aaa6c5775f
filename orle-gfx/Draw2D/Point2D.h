#pragma once

namespace orle
{

// A point of the 2D drawing layer in pixels of the viewport it is drawn into: x to the right, y downwards. Fills
// read integer coordinates as pixel edges, lines and outlines as pixel centres. A plain value.
struct Point2D
{
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Point2D&) const = default;
};

} // namespace orle
