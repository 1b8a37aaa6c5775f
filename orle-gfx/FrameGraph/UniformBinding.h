#pragma once

#include "Engine/ResourceHandles.h"
#include "Engine/SoftAllocation.h"
#include "FrameGraph/SampledImage.h"
#include "Vulkan/SamplerState.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace orle
{

// What a draw supplies for one binding of one descriptor set: a kind and the list of elements of that kind, one per
// array element of the binding. PassProcessor::BindUniforms writes each binding the bound program uses with the
// descriptor type of its kind:
//
//   kind                      element               descriptor type
//   0 Empty                   none                  none, the binding is not written
//   1 CombinedImageSamplers   SampledImage          combined image sampler
//   2 SampledImages           ImageHandle           sampled image
//   3 Samplers                SamplerState          sampler
//   4 UniformBuffers          UniformHandle         uniform buffer
//   5 StreamedUniforms        SoftAllocation        uniform buffer
//   6 StorageBuffers          StorageBufferHandle   storage buffer
//   7 StreamedStorage         SoftAllocation        storage buffer
//   8 StorageImages           StorageImageHandle    storage image (sampled image where the program declares one)
//   9 AccelerationStructures  TLASHandle            acceleration structure
//
// Owns its elements, which hold copies of their handles (so the resources stay referenced while the binding exists).
// Setting a new list destroys the previous one first; an empty list leaves the binding empty. A value on the
// drawing thread's stack for one BindUniforms call.
class UniformBinding
{
public:
    enum class Kind : uint8_t
    {
        Empty = 0,
        CombinedImageSamplers = 1,
        SampledImages = 2,
        Samplers = 3,
        UniformBuffers = 4,
        StreamedUniforms = 5,
        StorageBuffers = 6,
        StreamedStorage = 7,
        StorageImages = 8,
        AccelerationStructures = 9,
    };

    // One image read through the sampler of the state (kind 1).
    void SetImage(const ImageHandle& image, const SamplerState& samplerState);
    // Copies of the elements (kind 1).
    void SetImages(std::span<const SampledImage> images);
    void SetSampledImages(std::span<const ImageHandle> images);
    void SetSamplers(std::span<const SamplerState> samplers);
    void SetUniformBuffers(std::span<const UniformHandle> buffers);
    // One range of this frame's streaming memory read as a uniform block (kind 5); the range must be aligned for
    // uniform buffers (TransientAllocator::AllocateUniformData).
    void SetStreamedUniforms(const SoftAllocation& data);
    void SetStreamedUniforms(std::span<const SoftAllocation> data);
    void SetStorageBuffers(std::span<const StorageBufferHandle> buffers);
    // One range read as a storage buffer (kind 7), aligned for storage buffers
    // (TransientAllocator::AllocateStorageData).
    void SetStreamedStorage(const SoftAllocation& data);
    void SetStreamedStorage(std::span<const SoftAllocation> data);
    void SetStorageImages(std::span<const StorageImageHandle> images);
    void SetAccelerationStructures(std::span<const TLASHandle> structures);
    // Back to kind 0, releasing the elements.
    void Clear() { m_elements.emplace<0>(); }

    [[nodiscard]] Kind GetKind() const { return Kind(m_elements.index()); }
    [[nodiscard]] bool IsEmpty() const { return GetKind() == Kind::Empty; }
    // The number of elements; 0 for an empty binding.
    [[nodiscard]] size_t GetCount() const;

    // The elements of a binding of kind K; the kind must be K.
    template <Kind K>
    [[nodiscard]] const auto& GetElements() const
    {
        return std::get<size_t(K)>(m_elements);
    }

private:
    template <Kind K, typename Element>
    void Assign(std::span<const Element> elements)
    {
        if(elements.empty())
        {
            Clear();
            return;
        }
        m_elements.emplace<size_t(K)>(elements.begin(), elements.end());
    }

    // The alternative's index is the kind.
    std::variant<std::monostate, std::vector<SampledImage>, std::vector<ImageHandle>, std::vector<SamplerState>,
                 std::vector<UniformHandle>, std::vector<SoftAllocation>, std::vector<StorageBufferHandle>,
                 std::vector<SoftAllocation>, std::vector<StorageImageHandle>, std::vector<TLASHandle>>
        m_elements;
};

} // namespace orle
