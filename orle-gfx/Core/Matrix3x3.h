#pragma once

#include <array>
#include <cstddef>

namespace orle
{

// A 3x3 single-precision matrix stored row after row: element (row i, column j) is at index 3i + j. Like
// Matrix4x4 it acts on row vectors, so A.Multiply(B) applies A first, then B; the timeline views combine 2D scale and
// offset transforms with it.
//
// A plain value (copyable, no hidden state) that owns its 9 floats and points to nothing; used on whichever thread
// draws.
class Matrix3x3
{
public:
    static constexpr size_t kSize = 3;
    using Elements = std::array<float, kSize * kSize>;

    // The zero matrix.
    Matrix3x3() = default;
    explicit Matrix3x3(const Elements& elements);

    [[nodiscard]] static Matrix3x3 Identity();

    // This matrix times other, in single precision.
    [[nodiscard]] Matrix3x3 Multiply(const Matrix3x3& other) const;

    [[nodiscard]] float At(size_t row, size_t column) const { return m_elements[row * kSize + column]; }
    [[nodiscard]] float& At(size_t row, size_t column) { return m_elements[row * kSize + column]; }
    [[nodiscard]] const Elements& GetElements() const { return m_elements; }
    [[nodiscard]] const float* GetData() const { return m_elements.data(); }

    bool operator==(const Matrix3x3& other) const = default;

private:
    Elements m_elements{};
};

} // namespace orle
