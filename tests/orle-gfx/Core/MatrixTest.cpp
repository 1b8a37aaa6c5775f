/*
 * Tests Matrix4x4 and Matrix3x3: row-major storage, Euler rotations, multiplication order, and
 * inversion including singular and NaN inputs. The helpers treat points as row vectors multiplied
 * on the left, so a.Multiply(b) applied to a point applies a first and then b, and translations
 * sit in the last row. Floating-point results are compared element by element within a tolerance,
 * while integer-valued products are compared exactly.
 */
#include "Core/Matrix3x3.h"
#include "Core/Matrix4x4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace orle
{
namespace
{

constexpr float kTolerance = 1e-5f;

using Row4 = std::array<float, 4>;

// A row vector times the matrix: how the drawing code applies a transform to a point.
Row4 Transform(const Row4& point, const Matrix4x4& matrix)
{
    Row4 result{};
    for(size_t column = 0; column < 4; ++column)
    {
        for(size_t k = 0; k < 4; ++k)
        {
            // result[column] is the dot product of the point with that column; with the move
            // matrix below, column 0 of (1, 1, 1, 1) gives 1 + 10 = 11.
            result[column] += point[k] * matrix.At(k, column);
        }
    }
    return result;
}

void ExpectNear(const Row4& actual, const Row4& expected, const char* what)
{
    for(size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(actual[i], expected[i], kTolerance) << what << ", element " << i;
    }
}

void ExpectNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance, const char* what)
{
    for(size_t i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(actual.GetElements()[i], expected.GetElements()[i], tolerance) << what << ", element " << i;
    }
}

Row4 GetRow(const Matrix4x4& matrix, size_t row)
{
    return {matrix.At(row, 0), matrix.At(row, 1), matrix.At(row, 2), matrix.At(row, 3)};
}

TEST(Matrix4x4, StoresElementsRowAfterRow)
{
    Matrix4x4 matrix;
    matrix.At(1, 2) = 7.0f;
    // Row 1, column 2 is index 1 * 4 + 2 = 6 in both the element array and the raw data.
    EXPECT_EQ(matrix.GetElements()[6], 7.0f);
    EXPECT_EQ(matrix.GetData()[6], 7.0f);
    const Matrix4x4 identity = Matrix4x4::Identity();
    for(size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(identity.GetElements()[i], (i == 0 || i == 5 || i == 10 || i == 15) ? 1.0f : 0.0f) << i;
    }
    // A default matrix is all zeros, not the identity.
    EXPECT_EQ(Matrix4x4(), Matrix4x4(Matrix4x4::Elements{}));
}

TEST(Matrix4x4, EulerRotationOfZeroIsTheIdentity)
{
    EXPECT_EQ(Matrix4x4::FromEulerAnglesDegrees(0.0f, 0.0f, 0.0f), Matrix4x4::Identity());
}

TEST(Matrix4x4, EulerRotationsHaveTheExpectedRowsAndRotateRowVectors)
{
    struct Case
    {
        const char* name;
        float x;
        float y;
        float z;
        size_t row;
        Row4 expectedRow;
    };
    // Each expected row is where that axis goes: for Z 90, row 0 (0, 1, 0) sends X to Y and row 1
    // sends Y to minus X.
    const Case rowCases[] = {
        {"Z 90, row 0", 0.0f, 0.0f, 90.0f, 0, {0.0f, 1.0f, 0.0f, 0.0f}},
        {"Z 90, row 1", 0.0f, 0.0f, 90.0f, 1, {-1.0f, 0.0f, 0.0f, 0.0f}},
        {"X 90, row 1", 90.0f, 0.0f, 0.0f, 1, {0.0f, 0.0f, 1.0f, 0.0f}},
        {"X 90, row 2", 90.0f, 0.0f, 0.0f, 2, {0.0f, -1.0f, 0.0f, 0.0f}},
        {"Y 90, row 0", 0.0f, 90.0f, 0.0f, 0, {0.0f, 0.0f, -1.0f, 0.0f}},
        {"Y 90, row 2", 0.0f, 90.0f, 0.0f, 2, {1.0f, 0.0f, 0.0f, 0.0f}},
        {"Y 90, row 3 untouched", 0.0f, 90.0f, 0.0f, 3, {0.0f, 0.0f, 0.0f, 1.0f}},
    };
    for(const Case& testCase : rowCases)
    {
        ExpectNear(GetRow(Matrix4x4::FromEulerAnglesDegrees(testCase.x, testCase.y, testCase.z), testCase.row),
                   testCase.expectedRow, testCase.name);
    }

    struct PointCase
    {
        const char* name;
        float x;
        float y;
        float z;
        Row4 point;
        Row4 expected;
    };
    // Rotations apply Z first, then X, then Y: for (1, 0, 0), Z 90 gives (0, 1, 0), X 90 turns
    // that into row 1 of its matrix, (0, 0, 1), and Y 90 into row 2 of its matrix, (1, 0, 0).
    const PointCase pointCases[] = {
        {"Z 90 turns X into Y", 0.0f, 0.0f, 90.0f, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
        {"Z first, then X", 90.0f, 0.0f, 90.0f, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"Z, then X, then Y", 90.0f, 90.0f, 90.0f, {1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"full turn", 360.0f, 0.0f, 0.0f, {0.0f, 2.0f, 3.0f, 1.0f}, {0.0f, 2.0f, 3.0f, 1.0f}},
    };
    for(const PointCase& testCase : pointCases)
    {
        ExpectNear(Transform(testCase.point, Matrix4x4::FromEulerAnglesDegrees(testCase.x, testCase.y, testCase.z)),
                   testCase.expected, testCase.name);
    }
}

TEST(Matrix4x4, MultiplyAppliesTheLeftMatrixFirst)
{
    // Scale by 2, then move by (10, 20, 30): for row vectors the translation sits in the last row.
    const Matrix4x4 scale({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    const Matrix4x4 move({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1});
    // (1, 1, 1) scaled is (2, 2, 2) and then moved is (12, 22, 32); moved first it is (11, 21,
    // 31), which scales to (22, 42, 62).
    ExpectNear(Transform({1, 1, 1, 1}, scale.Multiply(move)), {12, 22, 32, 1}, "scale then move");
    ExpectNear(Transform({1, 1, 1, 1}, move.Multiply(scale)), {22, 42, 62, 1}, "move then scale");

    const Matrix4x4 a({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const Matrix4x4 b({16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    // First element: 1*16 + 2*12 + 3*8 + 4*4 = 80.
    const Matrix4x4 expected({80, 70, 60, 50, 240, 214, 188, 162, 400, 358, 316, 274, 560, 502, 444, 386});
    EXPECT_EQ(a.Multiply(b), expected);
    EXPECT_EQ(a.Multiply(Matrix4x4::Identity()), a);
    EXPECT_EQ(Matrix4x4::Identity().Multiply(a), a);
}

TEST(Matrix4x4, InverseOfASingularMatrixIsTheZeroMatrix)
{
    const Matrix4x4 equalRows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0});
    // Two equal rows make the matrix singular, as is the all-zero matrix; both invert to all
    // zeros.
    EXPECT_EQ(equalRows.Inverse(), Matrix4x4());
    EXPECT_EQ(Matrix4x4().Inverse(), Matrix4x4());
}

TEST(Matrix4x4, InverseOfTheIdentityIsTheIdentity)
{
    EXPECT_EQ(Matrix4x4::Identity().Inverse(), Matrix4x4::Identity());
}

TEST(Matrix4x4, AMatrixTimesItsInverseIsTheIdentity)
{
    struct Case
    {
        const char* name;
        Matrix4x4 matrix;
    };
    const Matrix4x4 viewport({0.5f, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1});
    const Case cases[] = {
        {"well-conditioned dense matrix", Matrix4x4({4, 1, 2, 0.5f, 1, 5, 1, 2, 2, 1, 6, 1, 0.5f, 2, 1, 7})},
        {"viewport scale and offset", viewport},
        {"rotation", Matrix4x4::FromEulerAnglesDegrees(30.0f, 45.0f, 60.0f)},
        {"rotation and viewport", Matrix4x4::FromEulerAnglesDegrees(10.0f, -20.0f, 5.0f).Multiply(viewport)},
    };
    for(const Case& testCase : cases)
    {
        const Matrix4x4 inverse = testCase.matrix.Inverse();
        // Checked in both orders against the identity, with 1e-5 allowing for rounding in the
        // rotation values.
        ExpectNear(testCase.matrix.Multiply(inverse), Matrix4x4::Identity(), 1e-5f, testCase.name);
        ExpectNear(inverse.Multiply(testCase.matrix), Matrix4x4::Identity(), 1e-5f, testCase.name);
    }
}

TEST(Matrix4x4, InverseOfAKnownMatrixHasTheExpectedElements)
{
    // Scale (2, 4, 8) then move by (1, 2, 3): the inverse moves back first, then scales by the reciprocals.
    const Matrix4x4 matrix({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1});
    const Matrix4x4 expected({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1});
    // The last row is -1/2, -2/4 and -3/8, and all expected values are exact in float, so the
    // tolerance can be as tight as 1e-7.
    ExpectNear(matrix.Inverse(), expected, 1e-7f, "scale and move");
}

TEST(Matrix4x4, InverseWithANotANumberElementIsAllNotANumber)
{
    Matrix4x4 matrix = Matrix4x4::Identity();
    // A single NaN element spreads to every element of the inverse.
    matrix.At(2, 1) = std::nanf("");
    const Matrix4x4 inverse = matrix.Inverse();
    for(const float element : inverse.GetElements())
    {
        EXPECT_TRUE(std::isnan(element));
    }
}

TEST(Matrix3x3, MultiplyOfTheIdentityAndBIsB)
{
    const Matrix3x3 b({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(Matrix3x3::Identity().Multiply(b), b);
    EXPECT_EQ(b.Multiply(Matrix3x3::Identity()), b);
}

TEST(Matrix3x3, MultiplyComputesTheRowByColumnProduct)
{
    const Matrix3x3 a({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Matrix3x3 b({9, 8, 7, 6, 5, 4, 3, 2, 1});
    // First element: 1*9 + 2*6 + 3*3 = 30.
    EXPECT_EQ(a.Multiply(b), Matrix3x3({30, 24, 18, 84, 69, 54, 138, 114, 90}));
    EXPECT_EQ(b.Multiply(a), Matrix3x3({90, 114, 138, 54, 69, 84, 18, 24, 30}));
    // A default Matrix3x3 is all zeros, so its product with any matrix is all zeros.
    EXPECT_EQ(Matrix3x3().Multiply(a), Matrix3x3());
    EXPECT_EQ(a.At(1, 2), 6.0f) << "element (row 1, column 2) is at index 5";
}

} // namespace
} // namespace orle
