/*
 * Builds the identity and the row-by-column product of two row-major 3x3 matrices, reading and
 * writing every element through At.
 */
#include "Core/Matrix3x3.h"

namespace orle
{

Matrix3x3::Matrix3x3(const Elements& elements)
    : m_elements(elements)
{
}

Matrix3x3 Matrix3x3::Identity()
{
    return Matrix3x3({1.0f, 0.0f, 0.0f, //
                      0.0f, 1.0f, 0.0f, //
                      0.0f, 0.0f, 1.0f});
}

Matrix3x3 Matrix3x3::Multiply(const Matrix3x3& other) const
{
    Matrix3x3 product;
    for(size_t row = 0; row < kSize; ++row)
    {
        for(size_t column = 0; column < kSize; ++column)
        {
            float sum = 0.0f;
            for(size_t k = 0; k < kSize; ++k)
            {
                // Entry (row, column) is this row dotted with the other's column, so for row
                // vectors p times (A times B) equals (p times A) times B.
                sum += At(row, k) * other.At(k, column);
            }
            product.At(row, column) = sum;
        }
    }
    return product;
}

} // namespace orle
