/*
 * Builds a program from shader modules and checks it before anyone can use it. Each module's
 * SPIR-V is merged into one reflection, which becomes per-set binding lists (immutable samplers
 * included) and push-constant ranges. The lists are then sorted by binding number, one
 * descriptor-set layout is created per set, and the push-constant block is checked. The steps must
 * run in the order Create calls them: layout creation relies on sorted lists, and the
 * push-constant check relies on ranges already merged. On any failure the partly built program is
 * dropped, and its destructor frees whatever layouts already exist.
 */
#include "Shaders/ShaderProgram.h"

#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Engine/ImageManager.h"
#include "Shaders/ShaderManager.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanSampler.h"
#include "Vulkan/VulkanShaderModule.h"

#include <algorithm>
#include <utility>

namespace orle
{

DescriptorSetLayoutInfo ShaderProgram::SetLayout::GetAllocationInfo() const
{
    DescriptorSetLayoutInfo info;
    info.layout = layout;
    info.counts = descriptorCounts;
    // The allocator gets a zero count when the set has no variable-sized binding.
    info.hasVariableCount = variableDescriptorCount.has_value();
    info.variableCount = uint32_t(variableDescriptorCount.value_or(0));
    return info;
}

std::unique_ptr<ShaderProgram>
ShaderProgram::Create(const VulkanDevice& device, const ShaderManager& manager,
                      std::span<const ModuleReference> modules,
                      std::span<const ShaderProgramInfo::ImmutableSampler> immutableSamplers)
{
    // The device's own requirements say which features the layouts may use, here the variable
    // descriptor count.
    return Create(device, manager, modules, immutableSamplers, device.GetRequirements());
}

std::unique_ptr<ShaderProgram> ShaderProgram::Create(
    const VulkanDevice& device, const ShaderManager& manager, std::span<const ModuleReference> modules,
    std::span<const ShaderProgramInfo::ImmutableSampler> immutableSamplers, const VulkanDeviceRequirements& features)
{
    std::unique_ptr<ShaderProgram> program(new ShaderProgram(device));
    for(const ModuleReference& module : modules)
    {
        if(!program->AddModule(manager, module))
        {
            return nullptr;
        }
    }
    if(!program->BuildBindings(manager, immutableSamplers))
    {
        return nullptr;
    }
    // Sorting puts the highest binding number last, which is the only binding CreateSetLayouts may
    // make variable-sized. Records can be moved safely, because their immutable-sampler pointers
    // point into m_immutableSamplers, not into the lists.
    for(BindingList& bindings : program->m_bindings)
    {
        std::sort(bindings.begin(), bindings.end(),
                  [](const VkDescriptorSetLayoutBinding& first, const VkDescriptorSetLayoutBinding& second)
                  { return first.binding < second.binding; });
    }
    if(!program->CreateSetLayouts(features) || !program->CheckPushConstantRanges())
    {
        return nullptr;
    }
    return program;
}

uint32_t ShaderProgram::LimitVariableDescriptorCount(VkDescriptorType type, uint32_t supportedMaximum,
                                                     const vk::PhysicalDeviceLimits& limits)
{
    // The result is the smallest of 512, the layout's supported maximum and the type's per-stage
    // limit. For example, a sampled image with supportedMaximum 300 gets 300, and a storage buffer
    // whose per-stage limit is 16 gets 16.
    uint32_t count = std::min(kMaxVariableDescriptorCount, supportedMaximum);
    switch(type)
    {
        case VK_DESCRIPTOR_TYPE_SAMPLER:
        case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
            return std::min(count, limits.maxPerStageDescriptorSamplers);
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
        case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
            return std::min(count, limits.maxPerStageDescriptorUniformBuffers);
        case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
        case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC:
            return std::min(count, limits.maxPerStageDescriptorStorageBuffers);
        case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
            return std::min(count, limits.maxPerStageDescriptorSampledImages);
        case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
            return std::min(count, limits.maxPerStageDescriptorStorageImages);
        default:
            return count;
    }
}

ShaderProgram::ShaderProgram(const VulkanDevice& device)
    : m_device(&device)
{
}

ShaderProgram::~ShaderProgram()
{
    for(const SetLayout& setLayout : m_setLayouts)
    {
        // A set that failed or was never reached still holds the null handle, so only layouts that
        // were created are destroyed.
        if(setLayout.layout != VK_NULL_HANDLE)
        {
            m_device->GetDispatch().vkDestroyDescriptorSetLayout(m_device->GetHandle(), setLayout.layout, nullptr);
        }
    }
}

bool ShaderProgram::AddModule(const ShaderManager& manager, const ModuleReference& module)
{
    const VulkanShaderModule* shaderModule = manager.FindModule(module.handle);
    if(shaderModule == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating ShaderProgram, shader module was not found.");
        return false;
    }
    // The handle is kept before reflecting, so a failed program still keeps its list in definition
    // order until it is dropped.
    m_modules.push_back(module.handle);
    // A module the reflection cannot read (a hand-made SPIR-V file of a shader folder) would leave the program's
    // layouts without its resources, so it fails the program; the reflection has logged which module it was.
    return m_reflection.Reflect(shaderModule->GetCode(), uint32_t(shaderModule->GetStage()), module.name);
}

bool ShaderProgram::BuildBindings(const ShaderManager& manager,
                                  std::span<const ShaderProgramInfo::ImmutableSampler> immutableSamplers)
{
    // A later list's entry at the same set and binding replaces what an earlier one wrote.
    const auto writeBindings = [this](const auto& entries, VkDescriptorType type)
    {
        for(const auto& entry : entries)
        {
            // Each reference is used before the next GetOrAddBinding call, which may reallocate
            // the lists.
            VkDescriptorSetLayoutBinding& record = GetOrAddBinding(entry.set, entry.binding);
            record.descriptorType = type;
            record.descriptorCount = uint32_t(entry.count);
            record.stageFlags = entry.stages;
        }
    };
    writeBindings(m_reflection.uniformBuffers, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    writeBindings(m_reflection.storageBuffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    writeBindings(m_reflection.storageImages, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);

    for(const ShaderReflection::ResourceBinding& entry : m_reflection.sampledImages)
    {
        VkDescriptorSetLayoutBinding& record = GetOrAddBinding(entry.set, entry.binding);
        record.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        record.descriptorCount = uint32_t(entry.count);
        record.stageFlags = entry.stages;
        // The record may have come from an earlier list. Clearing the pointer keeps
        // AddImmutableSamplers from counting this record among the bindings it re-points.
        record.pImmutableSamplers = nullptr;

        const auto definition = std::find_if(immutableSamplers.begin(), immutableSamplers.end(),
                                             [&entry](const ShaderProgramInfo::ImmutableSampler& sampler)
                                             { return sampler.set == entry.set && sampler.binding == entry.binding; });
        if(definition == immutableSamplers.end())
        {
            continue;
        }
        // Only the states the image manager made at start-up exist; it logs any other. A layout built without the
        // sampler would make every draw of the program sample through a null sampler, so the program fails.
        const VulkanSampler* sampler = manager.GetImageManager().GetSampler(definition->samplerState);
        if(sampler == nullptr)
        {
            return false;
        }
        // A runtime-sized array still has count 0 here, so it gets no immutable samplers.
        AddImmutableSamplers(record, sampler->GetSampler(), record.descriptorCount);
    }

    writeBindings(m_reflection.separateImages, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    writeBindings(m_reflection.separateSamplers, VK_DESCRIPTOR_TYPE_SAMPLER);
    writeBindings(m_reflection.accelerationStructures, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);

    // Every used member is visible to all stages, so that neighbouring members of different stages merge into one
    // range; what remains as several ranges are holes nobody uses.
    for(const ShaderReflection::Member& member : m_reflection.pushConstantMembers)
    {
        m_pushConstantRanges.push_back(
            VkPushConstantRange{VK_SHADER_STAGE_ALL, uint32_t(member.offset), uint32_t(member.size)});
    }
    // Each merge erases an element, which shifts the indices. So the scan restarts after every
    // merge and stops once a full pass finds nothing to join. Example: members [0,16), [16,20) and
    // [32,40) end as [0,20) and [32,40), and CheckPushConstantRanges then rejects the hole
    // [20,32).
    bool merged = true;
    while(merged)
    {
        merged = false;
        for(size_t first = 0; first < m_pushConstantRanges.size() && !merged; ++first)
        {
            for(size_t second = 0; second < m_pushConstantRanges.size(); ++second)
            {
                VkPushConstantRange& front = m_pushConstantRanges[first];
                const VkPushConstantRange& back = m_pushConstantRanges[second];
                // Every range carries VK_SHADER_STAGE_ALL, so only adjacency decides the merge.
                // Ranges that overlap or leave a gap stay separate.
                if(first != second && front.stageFlags == back.stageFlags && back.offset == front.offset + front.size)
                {
                    front.size += back.size;
                    m_pushConstantRanges.erase(m_pushConstantRanges.begin() + std::ptrdiff_t(second));
                    merged = true;
                    break;
                }
            }
        }
    }
    return true;
}

VkDescriptorSetLayoutBinding& ShaderProgram::GetOrAddBinding(uint32_t set, uint32_t binding)
{
    // A new set index adds empty lists for every skipped index below it. CreateSetLayouts rejects
    // those empty sets later.
    if(m_bindings.size() <= set)
    {
        m_bindings.resize(size_t(set) + 1);
    }
    BindingList& bindings = m_bindings[set];
    const auto found =
        std::find_if(bindings.begin(), bindings.end(),
                     [binding](const VkDescriptorSetLayoutBinding& record) { return record.binding == binding; });
    if(found != bindings.end())
    {
        return *found;
    }
    // emplace_back value-initialises the record, so its type, count, stages and sampler pointer
    // start at zero.
    VkDescriptorSetLayoutBinding& record = bindings.emplace_back();
    record.binding = binding;
    return record;
}

void ShaderProgram::AddImmutableSamplers(VkDescriptorSetLayoutBinding& binding, VkSampler sampler, uint32_t count)
{
    if(count == 0)
    {
        return;
    }
    // Growing the array may move it, so the bindings that point into it are remembered by position first and
    // pointed at the same positions of the grown array afterwards.
    std::vector<std::pair<VkDescriptorSetLayoutBinding*, size_t>> pointing;
    for(BindingList& bindings : m_bindings)
    {
        for(VkDescriptorSetLayoutBinding& record : bindings)
        {
            if(record.pImmutableSamplers != nullptr)
            {
                // Example: with two samplers stored and a binding at position 0, adding three more
                // makes five. The old binding is re-pointed to data()+0 and the new one to
                // data()+2.
                pointing.emplace_back(&record, size_t(record.pImmutableSamplers - m_immutableSamplers.data()));
            }
        }
    }
    const size_t first = m_immutableSamplers.size();
    m_immutableSamplers.insert(m_immutableSamplers.end(), count, sampler);
    for(const auto& [record, position] : pointing)
    {
        record->pImmutableSamplers = m_immutableSamplers.data() + position;
    }
    binding.pImmutableSamplers = m_immutableSamplers.data() + first;
}

bool ShaderProgram::CreateSetLayouts(const VulkanDeviceRequirements& features)
{
    Logger& logger = Logger::GetInstance();
    // The layouts are sized before any creation, so the destructor sees every slot even when a
    // later set fails.
    m_setLayouts.resize(m_bindings.size());
    if(m_bindings.empty())
    {
        return true;
    }

    vk::PhysicalDeviceVulkan12Features variableCountFeature;
    variableCountFeature.descriptorBindingVariableDescriptorCount = VK_TRUE;
    const bool variableCountEnabled = features.IsEnabled(variableCountFeature);
    const vk::PhysicalDeviceLimits& limits = m_device->GetPhysicalDevice().GetLimits();
    const VulkanDispatch& dispatch = m_device->GetDispatch();

    for(size_t set = 0; set < m_bindings.size(); ++set)
    {
        BindingList& bindings = m_bindings[set];
        SetLayout& setLayout = m_setLayouts[set];
        if(bindings.empty())
        {
            logger.Log(LogLevel::ERRR, "Descriptor set layout creation failed, set indices cannot be skipped.");
            return false;
        }

        // A runtime-sized array that some stage uses needs its number of descriptors chosen at allocation, which
        // only the last binding of a set may do.
        VkDescriptorSetLayoutBinding& last = bindings.back();
        // A zero count comes from a runtime-sized array. Without the feature it stays zero, and
        // the flags structure is not chained.
        const bool variableCount = variableCountEnabled && last.descriptorCount == 0 && last.stageFlags != 0;
        std::vector<VkDescriptorBindingFlags> bindingFlags(bindings.size(), 0);
        // Only the highest-numbered binding may carry the variable-count flag, which is why the
        // lists were sorted first.
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        const VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO,
            .pNext = nullptr,
            .bindingCount = uint32_t(bindingFlags.size()),
            .pBindingFlags = bindingFlags.data(),
        };
        const VkDescriptorSetLayoutCreateInfo createInfo{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .pNext = variableCount ? &flagsInfo : nullptr,
            .flags = 0,
            .bindingCount = uint32_t(bindings.size()),
            .pBindings = bindings.data(),
        };

        VkDescriptorSetVariableDescriptorCountLayoutSupport variableSupport{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_LAYOUT_SUPPORT,
            .pNext = nullptr,
            .maxVariableDescriptorCount = 0,
        };
        VkDescriptorSetLayoutSupport support{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_SUPPORT,
            .pNext = variableCount ? &variableSupport : nullptr,
            .supported = VK_FALSE,
        };
        // The query runs while the last binding still has count 0. When the flags are chained, it
        // also reports the largest count a variable binding of this layout may have.
        dispatch.vkGetDescriptorSetLayoutSupport(m_device->GetHandle(), &createInfo, &support);
        if(support.supported != VK_TRUE)
        {
            logger.Log(LogLevel::ERRR,
                       "Descriptor set layout creation failed, layout not supported on current device.");
            return false;
        }

        if(variableCount)
        {
            // The create information points at the binding records, so the count written here is the one created.
            last.descriptorCount =
                LimitVariableDescriptorCount(last.descriptorType, variableSupport.maxVariableDescriptorCount, limits);
            setLayout.variableDescriptorCount = last.descriptorCount;
        }

        const VkResult result =
            dispatch.vkCreateDescriptorSetLayout(m_device->GetHandle(), &createInfo, nullptr, &setLayout.layout);
        if(result != VK_SUCCESS)
        {
            // The failed call may have written the output, so the handle is reset to keep the
            // destructor from destroying it.
            setLayout.layout = VK_NULL_HANDLE;
            logger.Log(LogLevel::ERRR,
                       "Descriptor set layout creation failed, error: ", vk::to_string(vk::Result(result)));
            return false;
        }

        for(const VkDescriptorSetLayoutBinding& binding : bindings)
        {
            if(const std::optional<uint32_t> index =
                   DescriptorTypeCounts::GetIndex(vk::DescriptorType(binding.descriptorType)))
            {
                // A variable-sized binding adds its limited maximum, so pools allocate for the
                // largest set. Types without an index in DescriptorTypeCounts are not counted.
                setLayout.descriptorCounts[*index] += binding.descriptorCount;
            }
        }
    }
    return true;
}

bool ShaderProgram::CheckPushConstantRanges()
{
    Logger& logger = Logger::GetInstance();
    for(const VkPushConstantRange& range : m_pushConstantRanges)
    {
        // The sum is widened to 64 bits so that a large offset plus its size cannot wrap below the
        // limit. Example: offset 120 with size 16 gives 136, which is rejected.
        if(uint64_t(range.offset) + range.size > kMaxPushConstantBytes)
        {
            logger.Log(LogLevel::ERRR,
                       "Failed creating ShaderProgram, the shader's PushConstants structure is too large.");
            return false;
        }
    }
    if(m_pushConstantRanges.size() < 2)
    {
        return true;
    }
    // After sorting by offset, each gap runs from one range's end to the next range's start. Since
    // adjacent ranges were already merged, every gap is unused bytes.
    std::sort(m_pushConstantRanges.begin(), m_pushConstantRanges.end(),
              [](const VkPushConstantRange& first, const VkPushConstantRange& second)
              { return first.offset < second.offset; });
    LogScope section(logger, LogLevel::ERRR,
                     "Failed creating ShaderProgram. PushConstants struct contains unused ranges:");
    for(size_t index = 1; index < m_pushConstantRanges.size(); ++index)
    {
        const VkPushConstantRange& earlier = m_pushConstantRanges[index - 1];
        logger.Log(LogLevel::ERRR, "- Bytes: [", earlier.offset + earlier.size, " .. ",
                   m_pushConstantRanges[index].offset, ")");
    }
    return false;
}

} // namespace orle
