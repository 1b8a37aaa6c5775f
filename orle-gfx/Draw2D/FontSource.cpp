/*
 * Builds and reads the three kinds of font source held in one variant: the factories set a path or
 * a block, the getters fall back to an empty path or block for other kinds, and equality compares
 * the kind first, then the path text or the block address.
 */
#include "Draw2D/FontSource.h"

namespace orle
{

FontSource FontSource::FromFile(const String& path)
{
    FontSource source;
    source.m_value = path;
    return source;
}

FontSource FontSource::FromMemory(const void* address, uint64_t length)
{
    FontSource source;
    source.m_value = MemoryBlock{address, length};
    return source;
}

const String& FontSource::GetPath() const
{
    // A function-local static lets non-file sources return a reference that outlives the call.
    static const String kNoPath;
    const String* path = std::get_if<String>(&m_value);
    return path != nullptr ? *path : kNoPath;
}

FontSource::MemoryBlock FontSource::GetMemory() const
{
    const MemoryBlock* block = std::get_if<MemoryBlock>(&m_value);
    return block != nullptr ? *block : MemoryBlock{};
}

FontSource FontSource::WithoutLength() const
{
    if(IsMemory())
    {
        return FromMemory(GetMemory().address, 0);
    }
    return *this;
}

bool FontSource::operator==(const FontSource& other) const
{
    if(m_value.index() != other.m_value.index())
    {
        return false;
    }
    if(IsFile())
    {
        return GetPath() == other.GetPath();
    }
    if(IsMemory())
    {
        return GetMemory().address == other.GetMemory().address;
    }
    return true;
}

} // namespace orle
