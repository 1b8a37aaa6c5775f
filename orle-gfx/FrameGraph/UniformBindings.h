#pragma once

#include "FrameGraph/UniformBinding.h"

#include <array>
#include <cassert>
#include <cstdint>

namespace orle
{

// The resources one draw hands PassProcessor::BindUniforms: a table of 4 descriptor sets x 8 binding numbers, the
// entry of set s and binding number b at s x 8 + b. A draw fills the entries its program reads and leaves the rest
// empty; the sets it fills must be exactly the program's sets, from 0 without gaps.
//
// Owns its 32 bindings and through them copies of every handle they hold. A value on the drawing thread's stack for
// one BindUniforms call.
class UniformBindings
{
public:
    static constexpr uint32_t kSetCount = 4;
    static constexpr uint32_t kBindingCount = 8;

    [[nodiscard]] UniformBinding& At(uint32_t set, uint32_t binding)
    {
        assert(set < kSetCount && binding < kBindingCount);
        return m_entries[set * kBindingCount + binding];
    }

    [[nodiscard]] const UniformBinding& At(uint32_t set, uint32_t binding) const
    {
        assert(set < kSetCount && binding < kBindingCount);
        return m_entries[set * kBindingCount + binding];
    }

    // 1 + the highest set with a non-empty binding; 0 when every entry is empty.
    [[nodiscard]] uint32_t GetFilledSetCount() const
    {
        for(uint32_t set = kSetCount; set > 0; --set)
        {
            for(uint32_t binding = 0; binding < kBindingCount; ++binding)
            {
                if(!At(set - 1, binding).IsEmpty())
                {
                    return set;
                }
            }
        }
        return 0;
    }

private:
    std::array<UniformBinding, kSetCount * kBindingCount> m_entries;
};

} // namespace orle
