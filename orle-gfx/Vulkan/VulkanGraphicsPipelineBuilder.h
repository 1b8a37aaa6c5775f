#pragma once

#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace orle
{

class VulkanDevice;
class VulkanPipeline;
class VulkanPipelineCache;
class VulkanRenderPass;

// Collects what a graphics pipeline is made of (shader stages, specialization constants, vertex streams, the render
// state, the layout's descriptor set layouts and push constants, the sample count) and creates the pipeline with its
// layout for a render pass. Viewport and scissor are dynamic; everything else is baked. One builder serves one
// creation, on the thread that makes it; it points to its device.
class VulkanGraphicsPipelineBuilder
{
public:
    static constexpr uint32_t kMaxColorAttachments = 16;

    explicit VulkanGraphicsPipelineBuilder(const VulkanDevice& device);

    VulkanGraphicsPipelineBuilder(const VulkanGraphicsPipelineBuilder&) = delete;
    VulkanGraphicsPipelineBuilder& operator=(const VulkanGraphicsPipelineBuilder&) = delete;

    // Every stage shares the one block of constants: four bytes each, in list order.
    void SetSpecializationConstants(const SpecializationConstants& constants);
    // One module per stage; a second one for a stage is refused (with a warning) and makes Create fail.
    bool SetShader(VkShaderStageFlagBits stage, VkShaderModule module);
    // One binding per stream with vertices, numbered by the stream's index among all streams added (skipped ones
    // included), as draws bind buffers by stream index.
    void AddVertexStream(const VertexStreamFormat& stream);
    // The fixed-function state, the same blend state for each of the render pass's colour attachments.
    void SetRenderState(const RenderState& state, uint32_t colorAttachmentCount);
    void SetSampleCount(uint32_t samples) { m_multisample.rasterizationSamples = VkSampleCountFlagBits(samples); }

    [[nodiscard]] std::vector<VkDescriptorSetLayout>& GetDescriptorSetLayouts() { return m_descriptorSetLayouts; }
    [[nodiscard]] std::vector<VkPushConstantRange>& GetPushConstantRanges() { return m_pushConstantRanges; }

    // None after a logged failure; the cache, when given, serves the creation.
    [[nodiscard]] std::unique_ptr<VulkanPipeline> Create(const VulkanRenderPass& renderPass,
                                                         const VulkanPipelineCache* cache);

    // What the pipeline will be made of, for its tests.
    [[nodiscard]] const std::vector<VkPipelineShaderStageCreateInfo>& GetStages() const { return m_stages; }
    [[nodiscard]] const std::vector<VkVertexInputBindingDescription>& GetVertexBindings() const { return m_bindings; }
    [[nodiscard]] const std::vector<VkVertexInputAttributeDescription>& GetVertexAttributes() const
    {
        return m_attributes;
    }
    [[nodiscard]] const VkPipelineInputAssemblyStateCreateInfo& GetInputAssemblyState() const
    {
        return m_inputAssembly;
    }
    [[nodiscard]] const VkPipelineRasterizationStateCreateInfo& GetRasterizationState() const
    {
        return m_rasterization;
    }
    [[nodiscard]] const VkPipelineDepthStencilStateCreateInfo& GetDepthStencilState() const { return m_depthStencil; }
    [[nodiscard]] uint32_t GetBlendAttachmentCount() const { return m_blendAttachmentCount; }
    [[nodiscard]] const VkPipelineColorBlendAttachmentState& GetBlendAttachment(uint32_t index) const
    {
        return m_blendAttachments[index];
    }
    [[nodiscard]] const std::vector<VkSpecializationMapEntry>& GetSpecializationEntries() const
    {
        return m_specializationEntries;
    }
    [[nodiscard]] const std::vector<uint8_t>& GetSpecializationData() const { return m_specializationData; }

private:
    const VulkanDevice* m_device; // not owned
    std::vector<VkPipelineShaderStageCreateInfo> m_stages;
    std::map<VkShaderStageFlagBits, VkShaderModule> m_stageModules;
    bool m_shaderError = false;
    std::vector<VkVertexInputBindingDescription> m_bindings;
    // Streams added so far, skipped ones included: a stream's binding number is its index among them.
    uint32_t m_streamCount = 0;
    std::vector<VkVertexInputAttributeDescription> m_attributes;
    VkPipelineInputAssemblyStateCreateInfo m_inputAssembly{};
    VkPipelineRasterizationStateCreateInfo m_rasterization{};
    VkPipelineDepthStencilStateCreateInfo m_depthStencil{};
    VkPipelineMultisampleStateCreateInfo m_multisample{};
    std::array<VkPipelineColorBlendAttachmentState, kMaxColorAttachments> m_blendAttachments{};
    uint32_t m_blendAttachmentCount = 0;
    std::vector<VkSpecializationMapEntry> m_specializationEntries;
    std::vector<uint8_t> m_specializationData;
    VkSpecializationInfo m_specializationInfo{};
    std::vector<VkDescriptorSetLayout> m_descriptorSetLayouts;
    std::vector<VkPushConstantRange> m_pushConstantRanges;
};

} // namespace orle
