#include "Draw2D/Canvas2D.h"
#include "Draw2D/PolygonTriangulation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

// The rings a fill hands on: a plain rectangle, rounded rectangles of radius 40 (248 points) and of a radius past the
// arc cap (508 points), and a 64-pointed star, whose every other corner is reflex.
std::vector<Point2D> MakeRing(int64_t kind)
{
    std::vector<Point2D> ring;
    switch(kind)
    {
        case 0:
            Canvas2D::RectangleToPolygon({10, 10, 110, 60}, 0.0f, ring);
            break;
        case 1:
            Canvas2D::RectangleToPolygon({10, 10, 110, 110}, 0.8f, ring);
            break;
        case 2:
            Canvas2D::RectangleToPolygon({0, 0, 2000, 1000}, 1.0f, ring);
            break;
        default:
            for(int index = 0; index < 128; ++index)
            {
                const double radius = index % 2 == 0 ? 500.0 : 200.0;
                const double angle = std::numbers::pi * index / 64.0;
                ring.push_back({float(radius * std::sin(angle)), float(-radius * std::cos(angle))});
            }
            break;
    }
    return ring;
}

void BM_IsSimplePolygon(benchmark::State& state)
{
    const std::vector<Point2D> ring = MakeRing(state.range(0));
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(IsSimplePolygon(ring));
    }
    state.counters["points"] = double(ring.size());
}
BENCHMARK(BM_IsSimplePolygon)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The polygon test and the ear clipping together, as every polygon of a fill costs on the CPU.
void BM_TriangulatePolygons(benchmark::State& state)
{
    const std::vector<Point2D> ring = MakeRing(state.range(0));
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(TriangulatePolygons(ring));
    }
    state.counters["points"] = double(ring.size());
}
BENCHMARK(BM_TriangulatePolygons)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle::draw2d_test
