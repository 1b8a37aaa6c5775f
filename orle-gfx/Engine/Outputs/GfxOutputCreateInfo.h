#pragma once

#include "Engine/Outputs/GfxOutputID.h"

#include <memory>

namespace orle
{

class GfxOutput;
class VulkanDevice;

// A description of an output that could be made now, as a kind of output lists them. The caller may change the
// settings of the derived description before calling Create. A value of the GUI thread.
class GfxOutputCreateInfo
{
public:
    virtual ~GfxOutputCreateInfo() = default;

    // The output, or null after a logged failure.
    [[nodiscard]] virtual std::unique_ptr<GfxOutput> Create(VulkanDevice& device) = 0;

    // The kind of output that made this description.
    [[nodiscard]] GfxOutputTypeID GetTypeID() const { return m_typeId; }

protected:
    explicit GfxOutputCreateInfo(GfxOutputTypeID typeId)
        : m_typeId(typeId)
    {
    }
    GfxOutputCreateInfo(const GfxOutputCreateInfo&) = default;
    GfxOutputCreateInfo& operator=(const GfxOutputCreateInfo&) = default;

private:
    GfxOutputTypeID m_typeId;
};

} // namespace orle
