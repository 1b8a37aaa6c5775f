#pragma once

namespace orle
{

// A three-way comparison used as a sort predicate: Compare answers 0 when a sorts before b, 1 when after, 2 when the
// two are equal; as a predicate, a sorts before b exactly when Compare answers 0. A subclass handed to std::sort must
// make the predicate a strict weak ordering: never 0 for an item against itself, and 0 for a before b and b before c
// only when also for a before c.
template <typename T>
class CompareHelper
{
public:
    static constexpr int kBefore = 0;
    static constexpr int kAfter = 1;
    static constexpr int kEqual = 2;

    virtual ~CompareHelper() = default;

    [[nodiscard]] virtual int Compare(const T& a, const T& b) const = 0;

    [[nodiscard]] bool operator()(const T& a, const T& b) const { return Compare(a, b) == kBefore; }
};

} // namespace orle
