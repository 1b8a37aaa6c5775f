#include "Engine/ImageStatistics.h"

#include "Core/ToString.h"

namespace orle
{

namespace
{

// Megabytes with one decimal, computed in single precision: a tenth of a megabyte is far above a float's error at
// any size a GPU holds.
[[nodiscard]] String ToMegabytes(uint64_t bytes)
{
    constexpr float kInverseKilo = 1.0f / 1024.0f;
    return orle::ToString(float(bytes) * kInverseKilo * kInverseKilo, 1);
}

} // namespace

String ImageStatistics::ToString() const
{
    String text;
    text += "Num Hot Images: ";
    text += orle::ToString(hotCount);
    text += "\nHot Image Memory (MB): ";
    text += ToMegabytes(hotBytes);
    text += "\nNum Wrapper Images: ";
    text += orle::ToString(wrapperCount);
    text += "\nWrapper Image Memory (MB): ";
    text += ToMegabytes(wrapperBytes);
    text += "\nNum Cold Images: ";
    text += orle::ToString(coldCount);
    text += "\nCold Image Memory (MB): ";
    text += ToMegabytes(coldBytes);
    return text;
}

} // namespace orle
