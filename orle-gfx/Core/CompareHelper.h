#pragma once

namespace orle
{

// The answer of a three-way comparison of two items a and b.
enum class CompareResult
{
    Before = 0, // a sorts before b
    After = 1,  // a sorts after b
    Equal = 2,
};

// A comparison object for sorting: derived classes say how two items order in Compare; used as a sort predicate it
// answers that a sorts before b exactly when Compare says Before. Holds no state of its own, so any thread may use
// it as far as the derived class allows.
template <typename T>
class CompareHelper
{
public:
    virtual ~CompareHelper() = default;

    [[nodiscard]] virtual CompareResult Compare(const T& a, const T& b) const = 0;

    [[nodiscard]] bool operator()(const T& a, const T& b) const { return Compare(a, b) == CompareResult::Before; }
};

} // namespace orle
