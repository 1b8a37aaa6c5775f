#pragma once

namespace orle
{

// Where a pixel coordinate sits on the pixel it names.
enum class PixelOrigin
{
    Corner, // whole numbers are pixel corners: ndc = 2 p / size - 1
    Centre, // whole numbers are pixel centres: ndc = (2 p + 1) / size - 1
};

// Writes the column-major 4x4 matrix the views' programs take as their first push constant: a target of
// width x height pixels to device coordinates on each axis, depth and w passed through.
inline void WritePixelToDeviceMatrix(float (&matrix)[16], float width, float height, PixelOrigin origin)
{
    for(float& value : matrix)
    {
        value = 0.0f;
    }
    matrix[0] = 2.0f / width;
    matrix[5] = 2.0f / height;
    matrix[10] = 1.0f;
    matrix[15] = 1.0f;
    matrix[12] = origin == PixelOrigin::Centre ? 1.0f / width - 1.0f : -1.0f;
    matrix[13] = origin == PixelOrigin::Centre ? 1.0f / height - 1.0f : -1.0f;
}

} // namespace orle
