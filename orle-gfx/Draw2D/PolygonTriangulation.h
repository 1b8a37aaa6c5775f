#pragma once

#include "Draw2D/Point2D.h"

#include <span>
#include <vector>

namespace orle
{

// Polygon filling for the 2D drawing context: a test that a polygon is simple enough to fill, and its triangulation
// by ear clipping. Free functions without state; any thread may call them.

// True when the ring of points may be filled: at least three points, no two of them nearer than about 0.0316
// pixels (squared distance below 0.001), and no two edges crossing inside both of them. Edges (i, i + 1 mod n) are
// compared pairwise in single precision; edges whose cross product is below 1e-5 in magnitude count as parallel and
// are skipped, and a crossing counts only when it lies strictly between 1e-5 and 0.99999 along both edges, so edges
// that touch at their end points (neighbours, or a vertex lying on another edge) are allowed. Quadratic in the
// number of points.
[[nodiscard]] bool IsSimplePolygon(std::span<const Point2D> polygon);

// The triangles that cover a polygon IsSimplePolygon accepts, three points per triangle in the ring's winding;
// empty when it refuses the polygon or the polygon has no area. Either winding is accepted. Ears are clipped without
// adding points: collinear points and zero-area spikes are dropped without a triangle, a vertex lying on another
// edge is clipped around, and every triangle has a positive area, so the triangles' areas add up to the polygon's.
// Should degenerate input leave a ring in which no vertex is an ear, the vertex whose triangle holds no other vertex
// strictly inside is clipped, and when there is none the triangulation stops with the triangles it has: it always
// ends. Quadratic in the number of points (linear clipping for a convex ring after the quadratic polygon test);
// only a degenerate ring that needs the fallback costs more.
[[nodiscard]] std::vector<Point2D> TriangulatePolygons(std::span<const Point2D> polygon);

} // namespace orle
