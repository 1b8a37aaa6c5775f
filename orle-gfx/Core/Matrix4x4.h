#pragma once

#include <array>
#include <cstddef>

namespace orle
{

// A 4x4 single-precision matrix stored row after row: element (row i, column j) is at index 4i + j, so the array can
// be copied to a GPU constant buffer as it is. Matrices act on row vectors: a point p is transformed as p times M,
// hence A.Multiply(B) applies A first, then B.
//
// A plain value (copyable, no hidden state) that owns its 16 floats and points to nothing; the 2D drawing layer and
// the timeline views build their transforms with it on whichever thread draws. It exists so that those layers share
// one tested rotation, product and inverse instead of each writing its own.
class Matrix4x4
{
public:
    static constexpr size_t kSize = 4;
    using Elements = std::array<float, kSize * kSize>;

    // The zero matrix.
    Matrix4x4() = default;
    explicit Matrix4x4(const Elements& elements);

    [[nodiscard]] static Matrix4x4 Identity();

    // Rotation by three angles in degrees: about Z first, then X, then Y (for row vectors). Angles become radians
    // through the single-precision value of pi/180, and cosines and sines are taken in single precision.
    [[nodiscard]] static Matrix4x4 FromEulerAnglesDegrees(float angleX, float angleY, float angleZ);

    // This matrix times other, in single precision.
    [[nodiscard]] Matrix4x4 Multiply(const Matrix4x4& other) const;

    // The inverse (the adjugate divided by the determinant), or the zero matrix when the determinant is exactly 0.
    // A determinant that is not a number is not caught: the result is then all not-a-number.
    [[nodiscard]] Matrix4x4 Inverse() const;

    [[nodiscard]] float At(size_t row, size_t column) const { return m_elements[row * kSize + column]; }
    [[nodiscard]] float& At(size_t row, size_t column) { return m_elements[row * kSize + column]; }
    [[nodiscard]] const Elements& GetElements() const { return m_elements; }
    [[nodiscard]] const float* GetData() const { return m_elements.data(); }

    bool operator==(const Matrix4x4& other) const = default;

private:
    Elements m_elements{};
};

} // namespace orle
