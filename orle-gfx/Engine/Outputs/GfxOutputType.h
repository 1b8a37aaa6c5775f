#pragma once

#include "Engine/Outputs/GfxOutputID.h"

#include <memory>
#include <vector>

namespace orle
{

class GfxOutputCreateInfo;

// A kind of output registered with the output manager: it lists the outputs of its kind that could be made now.
// Called on the GUI thread.
class GfxOutputType
{
public:
    virtual ~GfxOutputType() = default;

    // One description per output that could be made now; `ownId` is the identifier the manager gave this type, which
    // every description carries.
    [[nodiscard]] virtual std::vector<std::unique_ptr<GfxOutputCreateInfo>>
    EnumerateCreateInfos(GfxOutputTypeID ownId) = 0;

protected:
    GfxOutputType() = default;
    GfxOutputType(const GfxOutputType&) = default;
    GfxOutputType& operator=(const GfxOutputType&) = default;
};

} // namespace orle
