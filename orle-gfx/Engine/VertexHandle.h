#pragma once

#include "Engine/Handle.h"

#include <cstdint>

namespace orle
{

// A device-local vertex buffer, or one user's range of a shared one: a channel's activity instances inside a
// segment's instance buffer start at the handle's byte offset, and the draw binds the buffer there.
//
// Owns what every Handle owns (a share of the use count); the offset is a plain value that copies and moves carry
// along. Created by the buffer manager when a vertex upload finishes; the session store holds empty ones until the
// first upload. Thread rules as for Handle.
class VertexHandle : public Handle
{
public:
    VertexHandle() = default;

    explicit VertexHandle(uint64_t resourceId, uint64_t byteOffset = 0)
        : Handle(resourceId)
        , m_byteOffset(byteOffset)
    {
    }

    [[nodiscard]] uint64_t GetByteOffset() const { return m_byteOffset; }
    void SetByteOffset(uint64_t byteOffset) { m_byteOffset = byteOffset; }

private:
    uint64_t m_byteOffset = 0;
};

} // namespace orle
