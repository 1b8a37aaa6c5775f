#pragma once

#include "Engine/Handle.h"

#include <utility>

namespace orle
{

// An upload in flight, as the transfer manager hands it out: its own identifier in the manager's transfer table,
// and the handle of the resource that finishing the upload yields. Holding it keeps the upload's command (and so its
// staging buffers and destination) alive; the resource handle is only meaningful once the upload has finished.
// Thread rules as for Handle.
template <typename ResultHandle>
class TransferHandle : public Handle
{
public:
    TransferHandle() = default;

    TransferHandle(uint64_t transferId, ResultHandle result)
        : Handle(transferId)
        , m_result(std::move(result))
    {
    }

    [[nodiscard]] const ResultHandle& GetResult() const { return m_result; }

private:
    ResultHandle m_result;
};

} // namespace orle
