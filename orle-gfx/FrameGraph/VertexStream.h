#pragma once

#include "Engine/SoftAllocation.h"
#include "Engine/VertexHandle.h"

#include <cstdint>
#include <variant>

namespace orle
{

// One vertex binding of a draw: either a device vertex buffer of the buffer manager (the handle carries its own
// byte offset within that buffer) or a range of this frame's streaming memory, plus an extra byte offset into the
// source. Holds a copy of the source's handle. A plain value, built on the drawing thread for one bind.
struct VertexStream
{
    std::variant<VertexHandle, SoftAllocation> source;
    uint64_t extraOffset = 0;

    // The byte offset the buffer is bound at: the source's offset (the handle's, or the range's within its
    // streaming buffer) plus the extra offset.
    [[nodiscard]] uint64_t GetBindingOffset() const
    {
        if(const VertexHandle* hardware = std::get_if<VertexHandle>(&source))
        {
            return hardware->GetByteOffset() + extraOffset;
        }
        return std::get<SoftAllocation>(source).offset + extraOffset;
    }
};

} // namespace orle
