/*
 * Grows a text box corner by corner, and turns an anchor into the translation that brings the
 * anchor's point of a box to the origin. The x offset is chosen by the anchor's column and the y
 * offset by its row.
 */
#include "Draw2D/TextAnchor.h"

#include <algorithm>
#include <cmath>

namespace orle
{

void TextBox::Include(int32_t x, int32_t y)
{
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

Matrix4x4 TextAnchorTransform(TextAnchor anchor, const FontMetrics& metrics, const TextBox& box)
{
    auto value = int32_t(anchor);
    // Out-of-range values fall back to TopLeft, which keeps the row in 0-3 and the column in 0-2.
    if(value < 0 || value > int32_t(TextAnchor::BottomRight))
    {
        value = int32_t(TextAnchor::TopLeft);
    }
    // For example, BaselineRight (8) gives row 2 and column 2, so the offset is (-x1, -ascender).
    const int32_t row = value / 3;
    const int32_t column = value % 3;
    // In double precision, so that no box of 32-bit coordinates overflows.
    const double centreX = std::round((double(box.x1) - double(box.x0)) * 0.5 + double(box.x0));
    const double centreY = std::round((double(box.y1) - double(box.y0)) * 0.5 + double(box.y0));

    double offsetX = 0.0;
    if(column == 1)
    {
        offsetX = -centreX;
    }
    else if(column == 2)
    {
        offsetX = -double(box.x1);
    }
    double offsetY = 0.0;
    if(row == 1)
    {
        offsetY = -centreY;
    }
    else if(row == 2)
    {
        offsetY = -double(metrics.ascender);
    }
    else if(row == 3)
    {
        offsetY = -double(box.y1);
    }

    Matrix4x4 transform = Matrix4x4::Identity();
    transform.At(3, 0) = float(offsetX);
    transform.At(3, 1) = float(offsetY);
    return transform;
}

} // namespace orle
