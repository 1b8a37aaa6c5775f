#pragma once

#include "Engine/Handle.h"

#include <cstdint>
#include <utility>

namespace orle
{

// A range of a staging buffer that an upload copies from: its byte size, the CPU address of its first byte, its
// byte offset within the staging buffer and, when it is copied into an image, the row length and image height of
// the data in texels (0 means tightly packed). A handle from the staging pool covers a whole buffer (offset 0); a
// caller may derive ranges from it, which share its identifier and use count, so the buffer stays in use while any
// of them exists. Fields are plain values that copies carry along; thread rules as for Handle.
class StagingHandle : public Handle
{
public:
    StagingHandle() = default;

    // Takes over the identifier and use count of a temporary handle (the net count is unchanged and the temporary
    // is left empty): how the staging pool turns the handle it built for a new buffer into the caller's. The range
    // is the whole buffer: offset, row length and image height start at 0.
    StagingHandle(Handle&& temporary, uint64_t byteSize, void* address)
        : Handle(std::move(temporary))
        , m_byteSize(byteSize)
        , m_address(address)
    {
    }

    [[nodiscard]] uint64_t GetByteSize() const { return m_byteSize; }
    [[nodiscard]] void* GetAddress() const { return m_address; }
    [[nodiscard]] uint64_t GetByteOffset() const { return m_byteOffset; }
    [[nodiscard]] uint32_t GetRowLength() const { return m_rowLength; }
    [[nodiscard]] uint32_t GetImageHeight() const { return m_imageHeight; }

    // Narrows the handle to [offset, offset + size) of its buffer; the address follows the offset.
    void SetRange(uint64_t byteOffset, uint64_t byteSize, void* address)
    {
        m_byteOffset = byteOffset;
        m_byteSize = byteSize;
        m_address = address;
    }
    void SetImageLayout(uint32_t rowLength, uint32_t imageHeight)
    {
        m_rowLength = rowLength;
        m_imageHeight = imageHeight;
    }

private:
    uint64_t m_byteSize = 0;
    void* m_address = nullptr;
    uint64_t m_byteOffset = 0;
    uint32_t m_rowLength = 0;
    uint32_t m_imageHeight = 0;
};

} // namespace orle
