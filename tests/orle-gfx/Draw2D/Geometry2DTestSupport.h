#pragma once

#include "Draw2D/Point2D.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace orle::draw2d_test
{

// Plane geometry the 2D tests compute their expectations with, in double precision, independently of the code
// under test.

// Twice the signed area of a ring (the shoelace sum): positive for a ring that runs clockwise on the screen (y down).
[[nodiscard]] inline double TwiceSignedArea(std::span<const Point2D> ring)
{
    double sum = 0.0;
    for(size_t index = 0; index < ring.size(); ++index)
    {
        const Point2D& a = ring[index];
        const Point2D& b = ring[(index + 1) % ring.size()];
        sum += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    return sum;
}

// True when (x, y) lies inside the ring by the even-odd rule.
[[nodiscard]] inline bool IsInside(std::span<const Point2D> ring, double x, double y)
{
    bool inside = false;
    for(size_t index = 0, previous = ring.size() - 1; index < ring.size(); previous = index++)
    {
        const double xi = ring[index].x;
        const double yi = ring[index].y;
        const double xj = ring[previous].x;
        const double yj = ring[previous].y;
        if((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
        {
            inside = !inside;
        }
    }
    return inside;
}

// Distance from (x, y) to the segment from a to b.
[[nodiscard]] inline double DistanceToSegment(double x, double y, const Point2D& a, const Point2D& b)
{
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy) / lengthSquared : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// Distance from (x, y) to the nearest edge of the closed ring.
[[nodiscard]] inline double DistanceToRing(std::span<const Point2D> ring, double x, double y)
{
    double nearest = std::numeric_limits<double>::max();
    for(size_t index = 0; index < ring.size(); ++index)
    {
        nearest = std::fmin(nearest, DistanceToSegment(x, y, ring[index], ring[(index + 1) % ring.size()]));
    }
    return nearest;
}

// Distance from (x, y) to the outline of the rounded rectangle (x0, y0)-(x1, y1) with corner radius r.
[[nodiscard]] inline double DistanceToRoundedOutline(double x, double y, double x0, double y0, double x1, double y1,
                                                     double r)
{
    const double qx = std::fabs(x - (x0 + x1) / 2.0) - ((x1 - x0) / 2.0 - r);
    const double qy = std::fabs(y - (y0 + y1) / 2.0) - ((y1 - y0) / 2.0 - r);
    const double outside = std::hypot(std::fmax(qx, 0.0), std::fmax(qy, 0.0));
    return std::fabs(outside + std::fmin(std::fmax(qx, qy), 0.0) - r);
}

} // namespace orle::draw2d_test
