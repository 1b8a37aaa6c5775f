/*
 * Fills and empties the per-kind handle lists. Each Add method appends a copy of the handle only
 * when no handle of that kind already listed compares equal. Most kinds compare by identifier
 * alone; staging and soft handles also compare their range or buffer fields.
 */
#include "Engine/ReferencedHandles.h"

#include <algorithm>

namespace orle
{

namespace
{

// Each add scans its whole list, so adding n distinct handles of one kind costs about n²/2
// comparisons.
template <typename HandleType, typename Equal>
void AddOnce(std::vector<HandleType>& list, const HandleType& handle, Equal&& equal)
{
    if(std::none_of(list.begin(), list.end(), [&](const HandleType& listed) { return equal(listed, handle); }))
    {
        list.push_back(handle);
    }
}

template <typename HandleType>
void AddOnceById(std::vector<HandleType>& list, const HandleType& handle)
{
    // A match on identifier alone means other fields are ignored: a UniformHandle with identifier
    // 7 and offset 256 is not added when one with identifier 7 and offset 0 is already listed.
    AddOnce(list, handle, [](const HandleType& a, const HandleType& b) { return a.GetID() == b.GetID(); });
}

} // namespace

void ReferencedHandles::AddStagingHandle(const StagingHandle& handle)
{
    AddOnce(m_staging, handle,
            [](const StagingHandle& a, const StagingHandle& b) {
                // Ranges of one staging buffer share its identifier, so offset and size decide.
                // Identifier 5 at offset 0 size 64 and identifier 5 at offset 64 size 64 are both
                // kept, and a second copy of either is dropped.
                return a.GetID() == b.GetID() && a.GetByteOffset() == b.GetByteOffset() &&
                       a.GetByteSize() == b.GetByteSize();
            });
}

void ReferencedHandles::AddImage(const ImageHandle& handle)
{
    AddOnceById(m_images, handle);
}

void ReferencedHandles::AddProgram(const ProgramHandle& handle)
{
    AddOnceById(m_programs, handle);
}

void ReferencedHandles::AddUniformBuffer(const UniformHandle& handle)
{
    AddOnceById(m_uniformBuffers, handle);
}

void ReferencedHandles::AddVertexBuffer(const VertexHandle& handle)
{
    AddOnceById(m_vertexBuffers, handle);
}

void ReferencedHandles::AddStorageBuffer(const StorageBufferHandle& handle)
{
    AddOnceById(m_storageBuffers, handle);
}

void ReferencedHandles::AddStorageImage(const StorageImageHandle& handle)
{
    AddOnceById(m_storageImages, handle);
}

void ReferencedHandles::AddSoftHandle(const SoftHandle& handle)
{
    AddOnce(m_softHandles, handle,
            [](const SoftHandle& a, const SoftHandle& b)
            {
                // Size and mapped address tell apart soft handles that share an identifier; two
                // copies of one handle match on all three fields and are listed once.
                return a.GetID() == b.GetID() && a.GetByteSize() == b.GetByteSize() &&
                       a.GetMappedAddress() == b.GetMappedAddress();
            });
}

void ReferencedHandles::AddTLAS(const TLASHandle& handle)
{
    AddOnceById(m_tlases, handle);
}

void ReferencedHandles::Clear()
{
    m_staging.clear();
    m_images.clear();
    m_programs.clear();
    m_uniformBuffers.clear();
    m_vertexBuffers.clear();
    m_storageBuffers.clear();
    m_storageImages.clear();
    m_softHandles.clear();
    m_tlases.clear();
    // The spare lists are cleared too, because IsEmpty checks them; without this, IsEmpty could
    // stay false after Clear.
    for(std::vector<Handle>& list : m_otherKinds)
    {
        list.clear();
    }
}

bool ReferencedHandles::IsEmpty() const
{
    // Stops at the first non-empty list it finds.
    return m_staging.empty() && m_images.empty() && m_programs.empty() && m_uniformBuffers.empty() &&
           m_vertexBuffers.empty() && m_storageBuffers.empty() && m_storageImages.empty() && m_softHandles.empty() &&
           m_tlases.empty() &&
           std::all_of(m_otherKinds.begin(), m_otherKinds.end(), [](const auto& list) { return list.empty(); });
}

} // namespace orle
