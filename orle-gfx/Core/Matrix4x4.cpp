/*
 * Builds the identity, an Euler-angle rotation, products and inverses of row-major 4x4 matrices.
 * FromEulerAnglesDegrees makes three single-axis rotations and chains them with Multiply. Inverse
 * works straight on the 16 stored floats by cofactor expansion and does not go through At.
 */
#include "Core/Matrix4x4.h"

#include <cmath>

namespace orle
{

namespace
{

// pi / 180 rounded to single precision, the factor the drawing code has always used.
constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

Matrix4x4::Matrix4x4(const Elements& elements)
    : m_elements(elements)
{
}

Matrix4x4 Matrix4x4::Identity()
{
    return Matrix4x4({1.0f, 0.0f, 0.0f, 0.0f, //
                      0.0f, 1.0f, 0.0f, 0.0f, //
                      0.0f, 0.0f, 1.0f, 0.0f, //
                      0.0f, 0.0f, 0.0f, 1.0f});
}

Matrix4x4 Matrix4x4::FromEulerAnglesDegrees(float angleX, float angleY, float angleZ)
{
    // Each angle is scaled by the single-precision pi/180 before cos and sin, so an angle of 90
    // gives a cosine that is tiny but not exactly 0.
    const float radiansX = angleX * kDegreesToRadians;
    const float radiansY = angleY * kDegreesToRadians;
    const float radiansZ = angleZ * kDegreesToRadians;
    const float cx = std::cos(radiansX);
    const float sx = std::sin(radiansX);
    const float cy = std::cos(radiansY);
    const float sy = std::sin(radiansY);
    const float cz = std::cos(radiansZ);
    const float sz = std::sin(radiansZ);

    // Rotation about X for row vectors: row 1 is (0, cx, sx), so with angleX = 90 the point
    // (0,1,0) maps to about (0,0,1).
    const Matrix4x4 rotationX({1.0f, 0.0f, 0.0f, 0.0f, //
                               0.0f, cx, sx, 0.0f,     //
                               0.0f, -sx, cx, 0.0f,    //
                               0.0f, 0.0f, 0.0f, 1.0f});
    // About Y the sine signs sit the other way round: with angleY = 90, row 0 is about (0,0,-1),
    // so (1,0,0) maps to about (0,0,-1).
    const Matrix4x4 rotationY({cy, 0.0f, -sy, 0.0f,    //
                               0.0f, 1.0f, 0.0f, 0.0f, //
                               sy, 0.0f, cy, 0.0f,     //
                               0.0f, 0.0f, 0.0f, 1.0f});
    // About Z, with angleZ = 90, row 0 is about (0,1,0), so (1,0,0) maps to about (0,1,0).
    const Matrix4x4 rotationZ({cz, sz, 0.0f, 0.0f,     //
                               -sz, cz, 0.0f, 0.0f,    //
                               0.0f, 0.0f, 1.0f, 0.0f, //
                               0.0f, 0.0f, 0.0f, 1.0f});
    // Row vectors: Z applies first, then X, then Y.
    return rotationZ.Multiply(rotationX).Multiply(rotationY);
}

Matrix4x4 Matrix4x4::Multiply(const Matrix4x4& other) const
{
    Matrix4x4 product;
    for(size_t row = 0; row < kSize; ++row)
    {
        for(size_t column = 0; column < kSize; ++column)
        {
            float sum = 0.0f;
            for(size_t k = 0; k < kSize; ++k)
            {
                // Entry (row, column) is this row dotted with the other's column; the sum runs
                // over k in order 0 to 3, in single precision.
                sum += At(row, k) * other.At(k, column);
            }
            product.At(row, column) = sum;
        }
    }
    return product;
}

Matrix4x4 Matrix4x4::Inverse() const
{
    const Elements& m = m_elements;
    // 2x2 determinants of the top two rows (s) and of the bottom two rows (c), each over a pair of columns; the
    // determinant and every cofactor are sums of their products (Laplace expansion along two rows).
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];

    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];

    // Each top-row minor is paired with the complementary bottom-row minor. For the identity, s0 =
    // 1 and c5 = 1 while every other minor is 0, so the determinant is 1.
    const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exact 0 takes this branch; any nonzero determinant, however small, is divided by
    // below.
    if(determinant == 0.0f)
    {
        // The default constructor gives the zero matrix, which is the declared result for a
        // singular input.
        return Matrix4x4();
    }

    // The adjugate (transposed cofactor matrix), row after row.
    const Elements adjugate = {
        m[5] * c5 - m[6] * c4 + m[7] * c3,    //
        -m[1] * c5 + m[2] * c4 - m[3] * c3,   //
        m[13] * s5 - m[14] * s4 + m[15] * s3, //
        -m[9] * s5 + m[10] * s4 - m[11] * s3, //

        -m[4] * c5 + m[6] * c2 - m[7] * c1,    //
        m[0] * c5 - m[2] * c2 + m[3] * c1,     //
        -m[12] * s5 + m[14] * s2 - m[15] * s1, //
        m[8] * s5 - m[10] * s2 + m[11] * s1,   //

        m[4] * c4 - m[5] * c2 + m[7] * c0,    //
        -m[0] * c4 + m[1] * c2 - m[3] * c0,   //
        m[12] * s4 - m[13] * s2 + m[15] * s0, //
        -m[8] * s4 + m[9] * s2 - m[11] * s0,  //

        -m[4] * c3 + m[5] * c1 - m[6] * c0,    //
        m[0] * c3 - m[1] * c1 + m[2] * c0,     //
        -m[12] * s3 + m[13] * s1 - m[14] * s0, //
        m[8] * s3 - m[9] * s1 + m[10] * s0,    //
    };
    Matrix4x4 inverse;
    // Each adjugate entry is divided by the determinant. For the identity the adjugate is the
    // identity and the divisor is 1, so the result is the identity.
    for(size_t i = 0; i < adjugate.size(); ++i)
    {
        inverse.m_elements[i] = adjugate[i] / determinant;
    }
    return inverse;
}

} // namespace orle
