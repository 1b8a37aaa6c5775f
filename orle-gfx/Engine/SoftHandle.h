#pragma once

#include "Engine/Handle.h"

#include <cstdint>

namespace orle
{

// A host-visible, persistently mapped streaming buffer of the buffer manager: its byte size (what was asked for,
// which the buffer may exceed) and the CPU address of its mapped memory, where the CPU writes the data the GPU reads.
// Size and address are plain values that copies carry along; the memory belongs to the buffer manager, which keeps
// it mapped while any handle refers to it. Thread rules as for Handle.
class SoftHandle : public Handle
{
public:
    SoftHandle() = default;

    SoftHandle(uint64_t resourceId, uint64_t byteSize, void* mappedAddress)
        : Handle(resourceId)
        , m_byteSize(byteSize)
        , m_mappedAddress(mappedAddress)
    {
    }

    [[nodiscard]] uint64_t GetByteSize() const { return m_byteSize; }
    [[nodiscard]] void* GetMappedAddress() const { return m_mappedAddress; }

private:
    uint64_t m_byteSize = 0;
    void* m_mappedAddress = nullptr;
};

} // namespace orle
