#include "Draw2D/PolygonTriangulation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orle
{

namespace
{

constexpr float kCoincidentSquaredDistance = 0.001f;
constexpr float kParallel = 1e-5f;
constexpr double kCrossingStart = 1e-5;
constexpr double kCrossingEnd = 0.99999;

// The bounding box of an edge.
struct EdgeBounds
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    [[nodiscard]] bool IsApartFrom(const EdgeBounds& other) const
    {
        return x1 < other.x0 || other.x1 < x0 || y1 < other.y0 || other.y1 < y0;
    }
};

// A point in double precision, in which the ring is clipped.
struct Vertex
{
    double x = 0.0;
    double y = 0.0;
};

// Twice the signed area of the triangle (a, b, c): positive when it turns counter-clockwise in a y-up frame. Exact
// zero for collinear points given in single precision, whose differences and products double precision holds
// exactly.
[[nodiscard]] double Orientation(const Vertex& a, const Vertex& b, const Vertex& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Clips the ears of one ring, kept as a doubly linked list over the input's points, in the orientation of positive
// area. Each vertex's turn (the orientation of its previous vertex, itself and its next vertex) is kept up to date as
// neighbours go, because only vertices that do not turn strictly left (reflex or flat ones) can lie in an ear.
class EarClipper
{
public:
    // `reversed`: walk the points backwards, which turns a ring of negative area into one of positive area.
    EarClipper(std::span<const Point2D> polygon, bool reversed)
        : m_reversed(reversed)
    {
        const size_t count = polygon.size();
        m_vertices.reserve(count);
        m_previous.resize(count);
        m_next.resize(count);
        // Every vertex counts as reflex until its turn is known.
        m_turn.resize(count, 0.0);
        m_reflexCount = count;
        for(size_t index = 0; index < count; ++index)
        {
            const Point2D& point = polygon[reversed ? count - 1 - index : index];
            m_vertices.push_back({double(point.x), double(point.y)});
            m_previous[index] = (index + count - 1) % count;
            m_next[index] = (index + 1) % count;
        }
        m_remaining = count;
        for(size_t index = 0; index < count; ++index)
        {
            UpdateTurn(index);
        }
    }

    void Run(std::vector<Point2D>& triangles)
    {
        size_t current = 0;
        // Vertices looked at since the ring last changed; a whole round of them without a clip means no ear is left.
        size_t unchanged = 0;
        while(m_remaining > 3)
        {
            if(m_turn[current] == 0.0)
            {
                // A collinear point or the tip of a zero-area spike: the triangle it would give has no area.
                current = Remove(current);
                unchanged = 0;
                continue;
            }
            if(m_turn[current] > 0.0 && IsEar(current, Containment::Inclusive))
            {
                Emit(current, triangles);
                current = Remove(current);
                unchanged = 0;
                continue;
            }
            current = m_next[current];
            if(++unchanged < m_remaining)
            {
                continue;
            }
            // Only degenerate rings get here (every simple polygon has an ear). Clip the first vertex whose triangle
            // holds no vertex strictly inside; with none, what has been clipped is all there is.
            const size_t candidate = FindRelaxedEar(current);
            if(candidate == kNone)
            {
                return;
            }
            Emit(candidate, triangles);
            current = Remove(candidate);
            unchanged = 0;
        }
        if(m_remaining == 3 && m_turn[current] > 0.0)
        {
            Emit(current, triangles);
        }
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    // Whether a vertex on the edge of a candidate ear blocks it.
    enum class Containment : uint8_t
    {
        Inclusive,
        StrictlyInside,
    };

    void UpdateTurn(size_t index)
    {
        m_reflexCount -= m_turn[index] > 0.0 ? 0 : 1;
        m_turn[index] = Orientation(m_vertices[m_previous[index]], m_vertices[index], m_vertices[m_next[index]]);
        m_reflexCount += m_turn[index] > 0.0 ? 0 : 1;
    }

    // Takes the vertex out of the ring and returns its previous vertex, whose neighbourhood changed.
    size_t Remove(size_t index)
    {
        const size_t previous = m_previous[index];
        const size_t next = m_next[index];
        m_next[previous] = next;
        m_previous[next] = previous;
        --m_remaining;
        m_reflexCount -= m_turn[index] > 0.0 ? 0 : 1;
        UpdateTurn(previous);
        UpdateTurn(next);
        return previous;
    }

    // True when no vertex that does not turn strictly left lies in the triangle of `index` and its neighbours (on
    // its edges too, for Inclusive). Vertices that turn left cannot be the only ones inside a triangle of a simple
    // ring, so they are skipped.
    [[nodiscard]] bool IsEar(size_t index, Containment containment) const
    {
        // A convex ring (a rounded rectangle's) is clipped without looking at the other vertices.
        if(m_reflexCount == 0)
        {
            return true;
        }
        const size_t previous = m_previous[index];
        const size_t next = m_next[index];
        const Vertex& a = m_vertices[previous];
        const Vertex& b = m_vertices[index];
        const Vertex& c = m_vertices[next];
        for(size_t other = m_next[next]; other != previous; other = m_next[other])
        {
            if(m_turn[other] > 0.0)
            {
                continue;
            }
            const Vertex& point = m_vertices[other];
            const double ab = Orientation(a, b, point);
            const double bc = Orientation(b, c, point);
            const double ca = Orientation(c, a, point);
            const bool inside = containment == Containment::Inclusive ? (ab >= 0.0 && bc >= 0.0 && ca >= 0.0)
                                                                      : (ab > 0.0 && bc > 0.0 && ca > 0.0);
            if(inside)
            {
                return false;
            }
        }
        return true;
    }

    // The first vertex from `start` on that turns left and whose triangle holds no vertex strictly inside.
    [[nodiscard]] size_t FindRelaxedEar(size_t start) const
    {
        size_t index = start;
        for(size_t step = 0; step < m_remaining; ++step, index = m_next[index])
        {
            if(m_turn[index] > 0.0 && IsEar(index, Containment::StrictlyInside))
            {
                return index;
            }
        }
        return kNone;
    }

    // Appends the triangle of `index` and its neighbours in the input's winding.
    void Emit(size_t index, std::vector<Point2D>& triangles) const
    {
        const size_t first = m_reversed ? m_next[index] : m_previous[index];
        const size_t last = m_reversed ? m_previous[index] : m_next[index];
        for(const size_t corner : {first, index, last})
        {
            triangles.push_back({float(m_vertices[corner].x), float(m_vertices[corner].y)});
        }
    }

    bool m_reversed;
    std::vector<Vertex> m_vertices;
    std::vector<size_t> m_previous;
    std::vector<size_t> m_next;
    std::vector<double> m_turn;
    size_t m_remaining = 0;
    // The vertices of the ring that do not turn strictly left.
    size_t m_reflexCount = 0;
};

} // namespace

bool IsSimplePolygon(std::span<const Point2D> polygon)
{
    const size_t count = polygon.size();
    if(count < 3)
    {
        return false;
    }
    // The squared distance is the same whichever point of a pair comes first, so each pair is measured once.
    for(size_t first = 0; first < count; ++first)
    {
        for(size_t second = first + 1; second < count; ++second)
        {
            const float dx = polygon[second].x - polygon[first].x;
            const float dy = polygon[second].y - polygon[first].y;
            if(dx * dx + dy * dy < kCoincidentSquaredDistance)
            {
                return false;
            }
        }
    }
    // Edges whose bounding boxes are apart cannot cross, which settles nearly every pair of a long ring (a rounded
    // rectangle's) without the divisions.
    std::vector<EdgeBounds> bounds(count);
    for(size_t index = 0; index < count; ++index)
    {
        const Point2D& a = polygon[index];
        const Point2D& b = polygon[(index + 1) % count];
        bounds[index] = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    // The test runs on ordered pairs, whose single-precision results may differ in the last bit between the two
    // orders; the boxes, which are symmetric, are compared once per pair.
    const auto cross = [&polygon, count](size_t first, size_t second)
    {
        const Point2D& a = polygon[first];
        const Point2D& b = polygon[(first + 1) % count];
        const Point2D& c = polygon[second];
        const Point2D& d = polygon[(second + 1) % count];
        const float m = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
        if(m > -kParallel && m < kParallel)
        {
            return false;
        }
        const float s = ((a.y - c.y) * (d.x - c.x) - (a.x - c.x) * (d.y - c.y)) / m;
        const float u = ((a.y - c.y) * (b.x - a.x) - (a.x - c.x) * (b.y - a.y)) / m;
        const auto within = [](float value)
        {
            return double(value) > kCrossingStart && double(value) < kCrossingEnd;
        };
        return within(s) && within(u);
    };
    for(size_t first = 0; first < count; ++first)
    {
        for(size_t second = first + 1; second < count; ++second)
        {
            if(!bounds[first].IsApartFrom(bounds[second]) && (cross(first, second) || cross(second, first)))
            {
                return false;
            }
        }
    }
    return true;
}

std::vector<Point2D> TriangulatePolygons(std::span<const Point2D> polygon)
{
    std::vector<Point2D> triangles;
    if(!IsSimplePolygon(polygon))
    {
        return triangles;
    }
    double doubleArea = 0.0;
    for(size_t index = 0; index < polygon.size(); ++index)
    {
        const Point2D& a = polygon[index];
        const Point2D& b = polygon[(index + 1) % polygon.size()];
        doubleArea += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    if(doubleArea == 0.0)
    {
        return triangles;
    }
    triangles.reserve(3 * (polygon.size() - 2));
    EarClipper clipper(polygon, doubleArea < 0.0);
    clipper.Run(triangles);
    return triangles;
}

} // namespace orle
