#pragma once

#include "Engine/Handle.h"

#include <cstdint>

namespace orle
{

// A device-local vertex buffer, or one user's range of a shared one: a channel's activity instances inside a
// segment's instance buffer start at the handle's byte offset, and the draw binds the buffer there. The range's
// byte size is what the upload wrote (set when the upload finishes), so a draw never reads past the data.
//
// Owns what every Handle owns (a share of the use count); offset and size are plain values that copies and moves
// carry along. Created by the buffer manager when a vertex upload finishes; the session store holds empty ones until
// the first upload. Thread rules as for Handle.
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
    [[nodiscard]] uint64_t GetByteSize() const { return m_byteSize; }
    void SetByteSize(uint64_t byteSize) { m_byteSize = byteSize; }

private:
    uint64_t m_byteOffset = 0;
    uint64_t m_byteSize = 0;
};

} // namespace orle
