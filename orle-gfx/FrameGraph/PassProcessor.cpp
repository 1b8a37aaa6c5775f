/*
 * Writes and binds the descriptor sets of a pass's draws into one command buffer and gathers the
 * memory barriers the pass requests. BindUniforms checks the supplied bindings against the program
 * bound with the pipeline, so m_boundPipeline and m_boundProgram must be set before it is called.
 * WriteAndBindDescriptorSets then allocates one set per program set from the transient allocator
 * and has WriteBinding fill every non-empty entry. It binds all the sets in one call. WriteBinding
 * resolves each handle through the image or buffer manager and records it in the referenced
 * handles. RequestBarrier merges every request into one pending memory barrier, which
 * HasPendingBarrier compares with the empty barrier.
 */
#include "FrameGraph/PassProcessor.h"

#include "Core/Logger.h"
#include "Engine/BufferManager.h"
#include "Engine/ImageManager.h"
#include "Engine/ReferencedHandles.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/UniformBindings.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDescriptorSet.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanSampler.h"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

namespace orle
{

namespace
{

using Kind = UniformBinding::Kind;

// Every error of the binding path is logged through here, under the BindUniforms prefix, whichever
// method hit it.
template <typename... Args>
void LogBindError(Args&&... args)
{
    Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::PassProcessor::BindUniforms"),
                              std::forward<Args>(args)...);
}

// The descriptor type a binding of the kind is written as, for a program that declares the binding as `declared`.
[[nodiscard]] VkDescriptorType GetWriteType(Kind kind, VkDescriptorType declared)
{
    // Empty yields VK_DESCRIPTOR_TYPE_MAX_ENUM. WriteAndBindDescriptorSets skips empty entries, so
    // it never builds a write with that type.
    switch(kind)
    {
        case Kind::CombinedImageSamplers:
            return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        case Kind::SampledImages:
            return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case Kind::Samplers:
            return VK_DESCRIPTOR_TYPE_SAMPLER;
        case Kind::UniformBuffers:
        case Kind::StreamedUniforms:
            return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case Kind::StorageBuffers:
        case Kind::StreamedStorage:
            return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case Kind::StorageImages:
            // Example: a storage image supplied for a binding the program declares as a sampled
            // image is written as a sampled image. Any other declaration gives a storage-image
            // write.
            return declared == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                                                : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        case Kind::AccelerationStructures:
            return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        case Kind::Empty:
            break;
    }
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
}

// True when one of the first `setCount` sets has no filled entry: such a set would be bound without a single
// descriptor written, so it counts as missing.
[[nodiscard]] bool HasEmptySet(const UniformBindings& bindings, uint32_t setCount)
{
    // Example: with setCount 2 and every entry of set 1 empty, the result is true and BindUniforms
    // refuses the draw.
    for(uint32_t set = 0; set < setCount; ++set)
    {
        bool filled = false;
        // Stops at the first filled entry of the set.
        for(uint32_t binding = 0; binding < UniformBindings::kBindingCount && !filled; ++binding)
        {
            filled = !bindings.At(set, binding).IsEmpty();
        }
        if(!filled)
        {
            return true;
        }
    }
    return false;
}

// The infos of one descriptor write: the first few on the stack, since most bindings hold one element, the rest of
// a long list on the heap.
template <typename Info>
class InfoList
{
public:
    // Up to eight infos use the inline array. Nine or more resize the heap vector to exactly
    // count, and the inline array goes unused. The pointer from Data is only valid while the list
    // lives; each write below calls the update before its list leaves scope.
    explicit InfoList(size_t count)
    {
        if(count > kInlineCount)
        {
            m_heap.resize(count);
        }
    }

    // The heap vector is empty exactly when count was eight or less, zero included.
    [[nodiscard]] Info* Data() { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    [[nodiscard]] Info& operator[](size_t index) { return Data()[index]; }

private:
    static constexpr size_t kInlineCount = 8;
    std::array<Info, kInlineCount> m_inline{};
    std::vector<Info> m_heap;
};

} // namespace

// The pending barrier starts empty, so HasPendingBarrier stays false until a request adds a mask.
PassProcessor::PassProcessor(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                             const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                             const std::vector<StorageImageHandle>& inputStorageImages,
                             ReferencedHandles& referencedHandles)
    : m_transientAllocator(&transientAllocator)
    , m_commandBuffer(&commandBuffer)
    , m_services(services)
    , m_inputImages(&inputImages)
    , m_inputStorageImages(&inputStorageImages)
    , m_referencedHandles(&referencedHandles)
    , m_pendingBarrier(MakeEmptyBarrier())
{
}

// The reference value HasPendingBarrier compares against: all stage and access masks zero, and no
// chained structure.
VkMemoryBarrier2 PassProcessor::MakeEmptyBarrier()
{
    return VkMemoryBarrier2{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                            .pNext = nullptr,
                            .srcStageMask = 0,
                            .srcAccessMask = 0,
                            .dstStageMask = 0,
                            .dstAccessMask = 0};
}

// Requests are ORed together, so several merge into one barrier covering every requested source
// and destination. Example: a transfer-stage source and then a compute-shader source leave both
// stages in the source stage mask.
void PassProcessor::RequestBarrier(VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                   VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess)
{
    m_pendingBarrier.srcStageMask |= srcStages;
    m_pendingBarrier.srcAccessMask |= srcAccess;
    m_pendingBarrier.dstStageMask |= dstStages;
    m_pendingBarrier.dstAccessMask |= dstAccess;
}

// A linear search by binding number, not by position. Example: for records numbered 0, 2 and 5,
// binding 2 returns the second record and binding 1 returns null.
const VkDescriptorSetLayoutBinding*
PassProcessor::FindLayoutBinding(std::span<const VkDescriptorSetLayoutBinding> records, uint32_t binding)
{
    const auto found =
        std::find_if(records.begin(), records.end(),
                     [binding](const VkDescriptorSetLayoutBinding& record) { return record.binding == binding; });
    return found != records.end() ? &*found : nullptr;
}

bool PassProcessor::BindUniforms(const UniformBindings& bindings)
{
    // Without both there is no set layout to check against and no pipeline layout to bind to.
    if(m_boundPipeline == nullptr || m_boundProgram == nullptr)
    {
        LogBindError("Failed binding uniforms, no pipeline was successfully set up previously.");
        return false;
    }
    const uint32_t setCount = bindings.GetFilledSetCount();
    // The number of filled sets must equal the program's set count exactly, and none of those sets
    // may be entirely empty. Example: a program with two sets refuses bindings that fill three
    // sets, or only one.
    if(setCount != m_boundProgram->GetSetLayouts().size() || HasEmptySet(bindings, setCount))
    {
        LogBindError("Failed binding uniforms, uniforms for some set(s) are missing.");
        return false;
    }
    return WriteAndBindDescriptorSets(bindings, setCount);
}

bool PassProcessor::WriteAndBindDescriptorSets(const UniformBindings& bindings, uint32_t setCount)
{
    // Only the first setCount entries are filled and bound.
    std::array<VkDescriptorSet, UniformBindings::kSetCount> sets{};
    for(uint32_t set = 0; set < setCount; ++set)
    {
        const ShaderProgram::SetLayout& layout = m_boundProgram->GetSetLayouts()[set];
        const ShaderProgram::BindingList& records = m_boundProgram->GetBindings()[set];
        DescriptorSetLayoutInfo request = layout.GetAllocationInfo();
        if(layout.variableDescriptorCount.has_value() && !records.empty())
        {
            // The variable-sized binding is the set's last, the one with the highest number; the set is allocated
            // with as many of its descriptors as the draw supplies for that number.
            const VkDescriptorSetLayoutBinding& variable = records.back();
            // Example: with a maximum of 64 and 10 supplied, the request's count for that
            // descriptor type drops by 54 and the variable count becomes 10. A variable binding
            // number beyond the table counts as 0 supplied.
            const uint64_t maximum = *layout.variableDescriptorCount;
            const uint64_t supplied =
                variable.binding < UniformBindings::kBindingCount ? bindings.At(set, variable.binding).GetCount() : 0;
            if(supplied > maximum)
            {
                LogBindError("Failed binding uniforms. Cannot fit ", supplied,
                             " descriptors in variably sized binding with maximum size ", maximum, ".");
                return false;
            }
            // The layout's counts hold the binding at its maximum; the pool accounts for what the set really takes.
            if(const std::optional<uint32_t> index =
                   DescriptorTypeCounts::GetIndex(vk::DescriptorType(variable.descriptorType)))
            {
                // maximum minus supplied cannot go negative, since supplied above maximum has
                // already returned. A type without an index leaves the counts as they are, while
                // the variable count is still set.
                request.counts[*index] -= uint32_t(maximum - supplied);
            }
            request.variableCount = uint32_t(supplied);
        }

        // A failure returns before the bind below, so this call binds nothing, even for sets
        // already written.
        const VulkanDescriptorSet* descriptorSet = m_transientAllocator->AllocateDescriptorSet(request);
        if(descriptorSet == nullptr)
        {
            LogBindError("Failed binding uniforms, descriptor set could not be created.");
            return false;
        }
        // Every binding number of the table is visited, and each entry is matched to the program
        // by that number.
        for(uint32_t binding = 0; binding < UniformBindings::kBindingCount; ++binding)
        {
            const UniformBinding& supplied = bindings.At(set, binding);
            if(supplied.IsEmpty())
            {
                continue;
            }
            // Entry b fills the program's binding number b, which stands at another position of the list when the
            // program leaves numbers out; a number the program does not have or no stage uses is not written.
            const VkDescriptorSetLayoutBinding* record = FindLayoutBinding(records, binding);
            if(record == nullptr || record->stageFlags == 0)
            {
                continue;
            }
            // Any failed write ends the whole call before the bind.
            if(!WriteBinding(descriptorSet->GetHandle(), *record, supplied))
            {
                return false;
            }
        }
        sets[set] = descriptorSet->GetHandle();
    }

    // A program with no sets binds nothing and still succeeds.
    if(setCount > 0)
    {
        // The sets are bound from set 0, at the pipeline's bind point with its layout, and without
        // dynamic offsets.
        m_commandBuffer->GetDevice().GetDispatch().vkCmdBindDescriptorSets(
            m_commandBuffer->GetHandle(), m_boundPipeline->GetBindPoint(), m_boundPipeline->GetLayout(), 0, setCount,
            sets.data(), 0, nullptr);
    }
    return true;
}

bool PassProcessor::WriteBinding(VkDescriptorSet set, const VkDescriptorSetLayoutBinding& record,
                                 const UniformBinding& binding)
{
    // The write covers every element of the entry, starting at array element 0.
    const size_t count = binding.GetCount();
    ImageManager* images = m_services.imageManager;
    BufferManager* buffers = m_services.bufferManager;
    VkWriteDescriptorSet write{
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .pNext = nullptr,
        .dstSet = set,
        .dstBinding = record.binding,
        .dstArrayElement = 0,
        .descriptorCount = uint32_t(count),
        .descriptorType = GetWriteType(binding.GetKind(), record.descriptorType),
        .pImageInfo = nullptr,
        .pBufferInfo = nullptr,
        .pTexelBufferView = nullptr,
    };
    const VulkanDevice& device = m_commandBuffer->GetDevice();
    // Submits the single descriptor write. Each case first points the write at its info list, then
    // calls this while that list is still alive. It always returns true, so a case can return its
    // result directly.
    const auto update = [&]
    {
        device.GetDispatch().vkUpdateDescriptorSets(device.GetHandle(), 1, &write, 0, nullptr);
        return true;
    };

    // Streamed data: the range of this frame's streaming page, flushed so the GPU sees what the CPU wrote; the page
    // is listed once however many ranges of it are bound.
    const auto writeStreamed = [&](const std::vector<SoftAllocation>& allocations, const char* missingMessage)
    {
        // Each allocation up to count resolves to the software buffer of its handle. Without a
        // buffer manager, the missing message is logged.
        InfoList<VkDescriptorBufferInfo> infos(count);
        for(size_t index = 0; index < count; ++index)
        {
            const SoftAllocation& allocation = allocations[index];
            VulkanSoftwareBuffer* buffer = buffers != nullptr ? buffers->GetSoftwareBuffer(allocation.handle) : nullptr;
            if(buffer == nullptr)
            {
                LogBindError(missingMessage);
                return false;
            }
            // A flush the driver failed was logged by the buffer; the draw would read stale data.
            if(!buffer->Flush(allocation.offset, allocation.size))
            {
                return false;
            }
            // The handle is recorded only after its lookup and flush have succeeded.
            m_referencedHandles->AddSoftHandle(allocation.handle);
            // The descriptor covers exactly the allocation's range.
            infos[index] = VkDescriptorBufferInfo{buffer->GetBuffer(), allocation.offset, allocation.size};
        }
        write.pBufferInfo = infos.Data();
        return update();
    };

    // Uniform and storage buffers of the buffer manager, bound from the handle's offset to the buffer's end.
    const auto writeBuffers =
        [&](const auto& handles, const auto& lookUp, const auto& reference, const char* missingMessage)
    {
        // Shared by uniform and storage buffers. lookUp resolves a handle to its hardware buffer
        // and reference records the handle; the callers below supply both for their kind.
        InfoList<VkDescriptorBufferInfo> infos(count);
        for(size_t index = 0; index < count; ++index)
        {
            const VulkanHardwareBuffer* buffer = buffers != nullptr ? lookUp(handles[index]) : nullptr;
            if(buffer == nullptr)
            {
                LogBindError(missingMessage);
                return false;
            }
            // Only a handle whose buffer was found is recorded.
            reference(handles[index]);
            infos[index] = VkDescriptorBufferInfo{buffer->GetBuffer(), handles[index].GetByteOffset(), VK_WHOLE_SIZE};
        }
        write.pBufferInfo = infos.Data();
        return update();
    };

    switch(binding.GetKind())
    {
        case Kind::CombinedImageSamplers:
        {
            const std::vector<SampledImage>& elements = binding.GetElements<Kind::CombinedImageSamplers>();
            InfoList<VkDescriptorImageInfo> infos(count);
            for(size_t index = 0; index < count; ++index)
            {
                const SampledImage& element = elements[index];
                const VulkanImage* image = nullptr;
                // A combined entry names either a plain image or a storage image. Each is looked
                // up in its own table of the image manager and recorded as its own kind of handle.
                if(const ImageHandle* sampled = std::get_if<ImageHandle>(&element.image))
                {
                    image = images != nullptr ? images->GetImage(*sampled) : nullptr;
                    if(image != nullptr)
                    {
                        m_referencedHandles->AddImage(*sampled);
                    }
                }
                else
                {
                    const StorageImageHandle& storage = std::get<StorageImageHandle>(element.image);
                    image = images != nullptr ? images->GetStorageImage(storage) : nullptr;
                    if(image != nullptr)
                    {
                        m_referencedHandles->AddStorageImage(storage);
                    }
                }
                // Getting past this check also means images is non-null, which the sampler lookup
                // below relies on.
                if(image == nullptr)
                {
                    LogBindError("Failed binding uniforms, image was not found in ImageManager.");
                    return false;
                }
                // The image manager has logged a state it keeps no sampler for.
                const VulkanSampler* sampler = images->GetSampler(element.samplerState);
                if(sampler == nullptr)
                {
                    return false;
                }
                // The image is sampled through its full view in the shader-read-only layout.
                infos[index] = VkDescriptorImageInfo{sampler->GetSampler(), image->GetFullView(),
                                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            }
            write.pImageInfo = infos.Data();
            return update();
        }
        case Kind::SampledImages:
        {
            const std::vector<ImageHandle>& elements = binding.GetElements<Kind::SampledImages>();
            InfoList<VkDescriptorImageInfo> infos(count);
            for(size_t index = 0; index < count; ++index)
            {
                const VulkanImage* image = images != nullptr ? images->GetImage(elements[index]) : nullptr;
                if(image == nullptr)
                {
                    LogBindError("Failed binding uniforms, image was not found in ImageManager.");
                    return false;
                }
                m_referencedHandles->AddImage(elements[index]);
                // No sampler: a sampled-image descriptor takes only the view and the layout.
                infos[index] = VkDescriptorImageInfo{VK_NULL_HANDLE, image->GetFullView(),
                                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            }
            write.pImageInfo = infos.Data();
            return update();
        }
        case Kind::Samplers:
        {
            const std::vector<SamplerState>& elements = binding.GetElements<Kind::Samplers>();
            InfoList<VkDescriptorImageInfo> infos(count);
            for(size_t index = 0; index < count; ++index)
            {
                // The image manager has logged a state it keeps no sampler for.
                const VulkanSampler* sampler = images != nullptr ? images->GetSampler(elements[index]) : nullptr;
                if(sampler == nullptr)
                {
                    return false;
                }
                // A sampler descriptor uses only the sampler, so the null view and undefined
                // layout are ignored.
                infos[index] = VkDescriptorImageInfo{sampler->GetSampler(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
            }
            write.pImageInfo = infos.Data();
            return update();
        }
        case Kind::UniformBuffers:
            // Supplies the uniform-buffer lookup and handle record to the shared buffer writer.
            return writeBuffers(
                binding.GetElements<Kind::UniformBuffers>(),
                [buffers](const UniformHandle& handle) { return buffers->GetUniformBuffer(handle); },
                [this](const UniformHandle& handle) { m_referencedHandles->AddUniformBuffer(handle); },
                "Failed binding uniforms, ubo was not found in BufferManager.");
        case Kind::StreamedUniforms:
            // Streamed uniforms and streamed storage differ here only in descriptor type and error
            // message.
            return writeStreamed(binding.GetElements<Kind::StreamedUniforms>(),
                                 "Failed binding streamed uniforms, buffer was not found in BufferManager.");
        case Kind::StorageBuffers:
            return writeBuffers(
                binding.GetElements<Kind::StorageBuffers>(),
                [buffers](const StorageBufferHandle& handle) { return buffers->GetStorageBuffer(handle); },
                [this](const StorageBufferHandle& handle) { m_referencedHandles->AddStorageBuffer(handle); },
                "Failed binding uniforms, storage buffer was not found in BufferManager.");
        case Kind::StreamedStorage:
            return writeStreamed(binding.GetElements<Kind::StreamedStorage>(),
                                 "Failed binding streamed storage, buffer was not found in BufferManager.");
        case Kind::StorageImages:
        {
            // A binding the program declares as a sampled image reads the storage image in the read-only layout.
            const VkImageLayout layout = write.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                             ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                             : VK_IMAGE_LAYOUT_GENERAL;
            const std::vector<StorageImageHandle>& elements = binding.GetElements<Kind::StorageImages>();
            InfoList<VkDescriptorImageInfo> infos(count);
            for(size_t index = 0; index < count; ++index)
            {
                const VulkanImage* image = images != nullptr ? images->GetStorageImage(elements[index]) : nullptr;
                if(image == nullptr)
                {
                    LogBindError("Failed binding uniforms, storage image was not found in ImageManager.");
                    return false;
                }
                m_referencedHandles->AddStorageImage(elements[index]);
                // Every element takes the one layout chosen above. Example: a program that
                // declares a storage image gets the general layout.
                infos[index] = VkDescriptorImageInfo{VK_NULL_HANDLE, image->GetFullView(), layout};
            }
            write.pImageInfo = infos.Data();
            return update();
        }
        case Kind::AccelerationStructures:
        {
            // Acceleration structures are written through the write's pNext chain rather than its
            // image or buffer infos, and their count matches the write's descriptor count.
            const std::vector<TLASHandle>& elements = binding.GetElements<Kind::AccelerationStructures>();
            InfoList<VkAccelerationStructureKHR> structures(count);
            for(size_t index = 0; index < count; ++index)
            {
                const VkAccelerationStructureKHR structure =
                    buffers != nullptr ? buffers->GetTLAS(elements[index]) : VK_NULL_HANDLE;
                if(structure == VK_NULL_HANDLE)
                {
                    LogBindError("Failed binding uniforms, TLAS was not found in BufferManager.");
                    return false;
                }
                m_referencedHandles->AddTLAS(elements[index]);
                structures[index] = structure;
            }
            const VkWriteDescriptorSetAccelerationStructureKHR structureWrite{
                .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR,
                .pNext = nullptr,
                .accelerationStructureCount = uint32_t(count),
                .pAccelerationStructures = structures.Data(),
            };
            // structureWrite and structures are still alive when the update runs, before this case
            // returns.
            write.pNext = &structureWrite;
            return update();
        }
        // An empty entry writes nothing and counts as success.
        case Kind::Empty:
            break;
    }
    return true;
}

// Compares every field with the empty barrier. RequestBarrier changes only the masks, so any
// non-zero mask it has ORed in makes this true.
bool PassProcessor::HasPendingBarrier() const
{
    const VkMemoryBarrier2 empty = MakeEmptyBarrier();
    return m_pendingBarrier.sType != empty.sType || m_pendingBarrier.pNext != empty.pNext ||
           m_pendingBarrier.srcStageMask != empty.srcStageMask ||
           m_pendingBarrier.srcAccessMask != empty.srcAccessMask ||
           m_pendingBarrier.dstStageMask != empty.dstStageMask || m_pendingBarrier.dstAccessMask != empty.dstAccessMask;
}

} // namespace orle
