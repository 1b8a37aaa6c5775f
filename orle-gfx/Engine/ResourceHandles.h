#pragma once

#include "Engine/Handle.h"

#include <cstdint>

namespace orle
{

// The handle classes that add nothing to Handle but the table they belong to: the class tells a manager which of
// its tables an identifier is looked up in. Thread rules and ownership as for Handle.

// A sampled image of the image manager, or the result of finishing an image upload.
class ImageHandle : public Handle
{
public:
    using Handle::Handle;
};

// A storage image of the image manager.
class StorageImageHandle : public Handle
{
public:
    using Handle::Handle;
};

// A multisample image of the image manager.
class MSAAImageHandle : public Handle
{
public:
    using Handle::Handle;
};

// A top-level acceleration structure of the buffer manager; the pass processor accepts and keeps such handles.
class TLASHandle : public Handle
{
public:
    using Handle::Handle;
};

// A linked shader program of the shader manager.
class ProgramHandle : public Handle
{
public:
    using Handle::Handle;
};

// A shader module of the shader manager.
class ModuleHandle : public Handle
{
public:
    using Handle::Handle;
};

// A buffer bound at a byte offset: a uniform or storage buffer whose resource starts inside a larger buffer. The
// offset is a plain value that copies and moves carry along.
template <typename Tag>
class OffsetBufferHandle : public Handle
{
public:
    OffsetBufferHandle() = default;

    explicit OffsetBufferHandle(uint64_t resourceId, uint64_t byteOffset = 0)
        : Handle(resourceId)
        , m_byteOffset(byteOffset)
    {
    }

    [[nodiscard]] uint64_t GetByteOffset() const { return m_byteOffset; }
    void SetByteOffset(uint64_t byteOffset) { m_byteOffset = byteOffset; }

private:
    uint64_t m_byteOffset = 0;
};

struct UniformBufferTag;
struct StorageBufferTag;

// A uniform buffer; nothing creates one yet, the pass processor accepts and keeps them.
using UniformHandle = OffsetBufferHandle<UniformBufferTag>;
// A storage buffer; nothing creates one yet, the pass processor accepts and keeps them.
using StorageBufferHandle = OffsetBufferHandle<StorageBufferTag>;

// A handle with a dirty flag: its resource's contents are uploaded again when the flag is set (the 2D layer's glyph
// and image atlas). The flag is a plain value that copies carry along.
template <typename BaseHandle, int Tag>
class DirtyFlaggable : public BaseHandle
{
public:
    using BaseHandle::BaseHandle;

    DirtyFlaggable& operator=(const BaseHandle& handle)
    {
        BaseHandle::operator=(handle);
        return *this;
    }

    [[nodiscard]] bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }

private:
    bool m_dirty = false;
};

} // namespace orle
