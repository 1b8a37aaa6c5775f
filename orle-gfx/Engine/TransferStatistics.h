#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// A snapshot of the transfer manager's uploads, for the engine's statistics text: the uploads started and not yet
// finished or collected with the bytes their copies read, and the bytes of the uploads finished within the last
// second. A plain value with no owner and no thread affinity.
struct TransferStatistics
{
    uint64_t pendingTransfers = 0;
    uint64_t pendingBytes = 0;
    uint64_t bytesPerSecond = 0;

    // Two lines without a final line break, sizes in megabytes with one decimal:
    //
    //   Pending Transfers: 3 (1.5MB)
    //   Transfer Throughput: 0.0 MB/s
    [[nodiscard]] String ToString() const;
};

} // namespace orle
