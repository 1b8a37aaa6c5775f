/*
 * Formats the transfer statistics as two lines of text, turning the byte counts into megabytes
 * with one decimal.
 */
#include "Engine/TransferStatistics.h"

#include "Core/ToString.h"

namespace orle
{

namespace
{

[[nodiscard]] String ToMegabytes(uint64_t bytes)
{
    // Divides by 1024 twice, so 1572864 bytes gives 1.5.
    return orle::ToString(double(bytes) / 1024.0 / 1024.0, 1);
}

} // namespace

String TransferStatistics::ToString() const
{
    String text;
    text += "Pending Transfers: ";
    text += orle::ToString(pendingTransfers);
    text += " (";
    text += ToMegabytes(pendingBytes);
    text += "MB)\nTransfer Throughput: ";
    text += ToMegabytes(bytesPerSecond);
    text += " MB/s";
    return text;
}

} // namespace orle
