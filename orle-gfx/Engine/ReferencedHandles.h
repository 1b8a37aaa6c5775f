#pragma once

#include "Engine/Handle.h"
#include "Engine/ResourceHandles.h"
#include "Engine/SoftHandle.h"
#include "Engine/StagingHandle.h"
#include "Engine/VertexHandle.h"

#include <array>
#include <vector>

namespace orle
{

// The resources recorded GPU work uses, kept alive until that work has finished: a copy of every handle a pass or
// an upload recorded, one list per kind of handle. A listed copy shares its resource's use count, so the resource's
// manager cannot release it while it is listed. Adding a handle that is already listed does nothing (a linear
// search of its kind's list).
//
// Owns the copies; created empty, and Clear or destruction releases them. Used by one thread at a time: the thread
// that records the work and, after its fence, the one that clears it.
class ReferencedHandles
{
public:
    ReferencedHandles() = default;
    ReferencedHandles(const ReferencedHandles&) = delete;
    ReferencedHandles& operator=(const ReferencedHandles&) = delete;
    // The lists move with their handles, so the frame graph can move a pass's record without touching use counts;
    // the source is left empty. Moving into a list releases what it held.
    ReferencedHandles(ReferencedHandles&&) noexcept = default;
    ReferencedHandles& operator=(ReferencedHandles&&) noexcept = default;

    // Listed once per identifier and range: derived ranges of one staging buffer are listed each.
    void AddStagingHandle(const StagingHandle& handle);
    void AddImage(const ImageHandle& handle);
    void AddProgram(const ProgramHandle& handle);
    void AddUniformBuffer(const UniformHandle& handle);
    void AddVertexBuffer(const VertexHandle& handle);
    void AddStorageBuffer(const StorageBufferHandle& handle);
    void AddStorageImage(const StorageImageHandle& handle);
    // Listed once per identifier and buffer (its size and mapped address), so a streaming page is listed once.
    void AddSoftHandle(const SoftHandle& handle);
    void AddTLAS(const TLASHandle& handle);

    // Releases every listed handle.
    void Clear();

    [[nodiscard]] const std::vector<StagingHandle>& GetStagingHandles() const { return m_staging; }
    [[nodiscard]] const std::vector<ImageHandle>& GetImages() const { return m_images; }
    [[nodiscard]] const std::vector<ProgramHandle>& GetPrograms() const { return m_programs; }
    [[nodiscard]] const std::vector<UniformHandle>& GetUniformBuffers() const { return m_uniformBuffers; }
    [[nodiscard]] const std::vector<VertexHandle>& GetVertexBuffers() const { return m_vertexBuffers; }
    [[nodiscard]] const std::vector<StorageBufferHandle>& GetStorageBuffers() const { return m_storageBuffers; }
    [[nodiscard]] const std::vector<StorageImageHandle>& GetStorageImages() const { return m_storageImages; }
    [[nodiscard]] const std::vector<SoftHandle>& GetSoftHandles() const { return m_softHandles; }
    [[nodiscard]] const std::vector<TLASHandle>& GetTLASes() const { return m_tlases; }
    // True when nothing is listed.
    [[nodiscard]] bool IsEmpty() const;

private:
    std::vector<StagingHandle> m_staging;
    std::vector<ImageHandle> m_images;
    std::vector<ProgramHandle> m_programs;
    std::vector<UniformHandle> m_uniformBuffers;
    std::vector<VertexHandle> m_vertexBuffers;
    std::vector<StorageBufferHandle> m_storageBuffers;
    std::vector<StorageImageHandle> m_storageImages;
    std::vector<SoftHandle> m_softHandles;
    std::vector<TLASHandle> m_tlases;
    // Lists of the kinds no recorded work uses yet (multisample images, shader modules, fonts, index and
    // acceleration-structure input buffers, bottom-level structures); Clear empties them like the others.
    std::array<std::vector<Handle>, 6> m_otherKinds;
};

} // namespace orle
