#pragma once

#include "FrameGraph/FrameGraphImageIDHash.h"
#include "FrameGraph/PassInfo.h"

#include <cstdint>
#include <unordered_map>

namespace orle
{

class RenderPass;

// The record of a graphics pass (see PassInfo): besides what every pass declares, the RenderPass it was made for and
// the clear values of its attachments. An attachment with an entry in the clear-value map is cleared when the pass
// begins; one without keeps (loads) its contents. Every pass renders single-sampled into mip level 0 of its
// attachments: nothing changes the mip level or the sample count.
//
// Points to the pass (not owned); owns the rest. Threads as PassInfo.
class PassInfoGfx final : public PassInfo
{
public:
    using ClearValueMap = std::unordered_map<FrameGraphImageID, vk::ClearValue, FrameGraphImageIDHash>;

    // Room for eight attachments before the map grows; maximum load factor 1.
    static constexpr size_t kInitialClearBuckets = 8;

    explicit PassInfoGfx(RenderPass* renderPass = nullptr)
        : pass(renderPass)
        , clearValues(kInitialClearBuckets)
    {
    }

    PassInfoGfx(PassInfoGfx&&) noexcept = default;
    PassInfoGfx& operator=(PassInfoGfx&&) noexcept = default;

    // Whether the pass clears the image when it begins (it has a clear value for it).
    [[nodiscard]] bool IsCleared(const FrameGraphImageID& image) const { return clearValues.contains(image); }

    RenderPass* pass; // not owned
    ClearValueMap clearValues;
    uint64_t mipLevel = 0;
    uint32_t sampleCount = 1;
};

} // namespace orle
