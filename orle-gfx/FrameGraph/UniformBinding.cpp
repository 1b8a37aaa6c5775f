/*
 * Every setter passes its span to Assign with a fixed kind, so the variant's active index always
 * equals GetKind's value. The single-value overloads wrap one value in a one-element span of a
 * local, which Assign copies into the vector before returning. GetCount reads the size from
 * whichever vector is active.
 */
#include "FrameGraph/UniformBinding.h"

#include <type_traits>

namespace orle
{

void UniformBinding::SetImage(const ImageHandle& image, const SamplerState& samplerState)
{
    // The local dies when this call returns, which is safe because the vector built by Assign
    // holds its own copy of the handle.
    const SampledImage element{image, samplerState};
    SetImages({&element, 1});
}

void UniformBinding::SetImages(std::span<const SampledImage> images)
{
    // An empty span clears the binding to kind 0 rather than storing an empty vector of kind 1, so
    // IsEmpty stays true.
    Assign<Kind::CombinedImageSamplers>(images);
}

void UniformBinding::SetSampledImages(std::span<const ImageHandle> images)
{
    Assign<Kind::SampledImages>(images);
}

void UniformBinding::SetSamplers(std::span<const SamplerState> samplers)
{
    Assign<Kind::Samplers>(samplers);
}

void UniformBinding::SetUniformBuffers(std::span<const UniformHandle> buffers)
{
    Assign<Kind::UniformBuffers>(buffers);
}

void UniformBinding::SetStreamedUniforms(const SoftAllocation& data)
{
    SetStreamedUniforms({&data, 1});
}

void UniformBinding::SetStreamedUniforms(std::span<const SoftAllocation> data)
{
    // Kinds 5 and 7 both hold a vector of SoftAllocation, so only the kind's index tells emplace
    // which of the two alternatives to fill.
    Assign<Kind::StreamedUniforms>(data);
}

void UniformBinding::SetStorageBuffers(std::span<const StorageBufferHandle> buffers)
{
    Assign<Kind::StorageBuffers>(buffers);
}

void UniformBinding::SetStreamedStorage(const SoftAllocation& data)
{
    SetStreamedStorage({&data, 1});
}

void UniformBinding::SetStreamedStorage(std::span<const SoftAllocation> data)
{
    Assign<Kind::StreamedStorage>(data);
}

void UniformBinding::SetStorageImages(std::span<const StorageImageHandle> images)
{
    Assign<Kind::StorageImages>(images);
}

void UniformBinding::SetAccelerationStructures(std::span<const TLASHandle> structures)
{
    Assign<Kind::AccelerationStructures>(structures);
}

size_t UniformBinding::GetCount() const
{
    return std::visit(
        [](const auto& elements) -> size_t
        {
            // The monostate alternative has no size, so it counts as 0; for example, after
            // SetSamplers({}) GetCount returns 0.
            if constexpr(std::is_same_v<std::decay_t<decltype(elements)>, std::monostate>)
            {
                return 0;
            }
            else
            {
                return elements.size();
            }
        },
        m_elements);
}

} // namespace orle
