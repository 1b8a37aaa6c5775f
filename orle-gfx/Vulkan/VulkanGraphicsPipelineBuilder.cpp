/*
 * Gathers graphics pipeline state in Vulkan structures and turns it into a pipeline layout and a
 * pipeline. SetShader appends stages, SetSpecializationConstants packs one shared data block that
 * the stages point at, AddVertexStream appends bindings and attributes, and SetRenderState
 * translates the engine's render state through small lookup tables. Create assembles these
 * members, adds a placeholder viewport and scissor made dynamic, and writes the layout and
 * pipeline handles into a new VulkanPipeline. The stages hold pointers into the builder's own
 * members. Those pointers stay valid only while the builder lives and until the next
 * SetSpecializationConstants call.
 */
#include "Vulkan/VulkanGraphicsPipelineBuilder.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanPipelineCache.h"
#include "Vulkan/VulkanRenderPass.h"

#include <cstring>

namespace orle
{

namespace
{

// The compare operations of the depth and stencil functions, which are numbered apart but name the same tests.
VkCompareOp ToCompareOp(DepthTestFunc function)
{
    // The position in the table is the DepthTestFunc value: 0 is always, 7 is never. The modulo
    // folds an out-of-range value back into the table, so 9 gives LESS instead of reading past the
    // end.
    static constexpr VkCompareOp kOps[] = {VK_COMPARE_OP_ALWAYS,        VK_COMPARE_OP_LESS,
                                           VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_EQUAL,
                                           VK_COMPARE_OP_NOT_EQUAL,     VK_COMPARE_OP_GREATER_OR_EQUAL,
                                           VK_COMPARE_OP_GREATER,       VK_COMPARE_OP_NEVER};
    return kOps[size_t(function) % std::size(kOps)];
}

VkCompareOp ToCompareOp(StencilTestFunc function)
{
    // The stencil numbering differs only at its ends: 0 is never and 7 is always, while the six
    // values in between match the depth table.
    static constexpr VkCompareOp kOps[] = {VK_COMPARE_OP_NEVER,         VK_COMPARE_OP_LESS,
                                           VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_EQUAL,
                                           VK_COMPARE_OP_NOT_EQUAL,     VK_COMPARE_OP_GREATER_OR_EQUAL,
                                           VK_COMPARE_OP_GREATER,       VK_COMPARE_OP_ALWAYS};
    return kOps[size_t(function) % std::size(kOps)];
}

// "OUR" is the side the factor applies to: the source for source factors, the target for target factors.
VkBlendFactor ToSourceFactor(BlendFactor factor)
{
    // For a source factor, index 2 is the source's alpha and index 6 is the target's colour.
    static constexpr VkBlendFactor kFactors[] = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                                 VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                                 VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                                 VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR};
    return kFactors[size_t(factor) % std::size(kFactors)];
}

VkBlendFactor ToTargetFactor(BlendFactor factor)
{
    // This table mirrors the source table. Index 2 gives DST_ALPHA here where the source table
    // gives SRC_ALPHA, and index 6 gives SRC_COLOR where it gives DST_COLOR.
    static constexpr VkBlendFactor kFactors[] = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                                 VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                                 VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                                 VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR};
    return kFactors[size_t(factor) % std::size(kFactors)];
}

VkBlendOp ToBlendOp(BlendEquation equation)
{
    // There are five operations, and the modulo wraps larger values, so 5 gives ADD.
    static constexpr VkBlendOp kOps[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                         VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    return kOps[size_t(equation) % std::size(kOps)];
}

} // namespace

// These defaults hold until SetRenderState is called: triangle lists, a depth compare that always
// passes, depth bounds 0 to 1, one sample and no blend attachments. The sType fields are set only
// here, because the later setters change only the other members.
VulkanGraphicsPipelineBuilder::VulkanGraphicsPipelineBuilder(const VulkanDevice& device)
    : m_device(&device)
{
    m_inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    m_inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    m_rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    m_depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    m_depthStencil.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    m_depthStencil.minDepthBounds = 0.0f;
    m_depthStencil.maxDepthBounds = 1.0f;
    m_multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    m_multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    m_multisample.minSampleShading = 1.0f;
}

void VulkanGraphicsPipelineBuilder::SetSpecializationConstants(const SpecializationConstants& constants)
{
    // Both vectors are refilled, which can move their storage. The stages therefore drop their
    // pointer first and get it back only at the end.
    m_specializationEntries.clear();
    m_specializationData.clear();
    for(VkPipelineShaderStageCreateInfo& stage : m_stages)
    {
        stage.pSpecializationInfo = nullptr;
    }
    for(const SpecializationConstant& constant : constants.constants)
    {
        // Each constant takes four bytes at the current end of the block. A bool, an int32 and a
        // float give offsets 0, 4 and 8 and twelve bytes of data.
        m_specializationEntries.push_back({constant.id, uint32_t(m_specializationData.size()), sizeof(uint32_t)});
        uint32_t bits = 0;
        if(const bool* flag = std::get_if<bool>(&constant.value))
        {
            // A bool is stored as a full 32-bit word holding 1 or 0.
            bits = *flag ? 1 : 0;
        }
        else if(const int32_t* integer = std::get_if<int32_t>(&constant.value))
        {
            // The bits of the int are copied unchanged.
            std::memcpy(&bits, integer, sizeof(bits));
        }
        else
        {
            // Anything that is neither a bool nor an int32 is read as the float alternative, and
            // its bits are copied without conversion to an integer.
            std::memcpy(&bits, &std::get<float>(constant.value), sizeof(bits));
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&bits);
        // The word is appended in host byte order.
        m_specializationData.insert(m_specializationData.end(), bytes, bytes + sizeof(bits));
    }
    m_specializationInfo.mapEntryCount = uint32_t(m_specializationEntries.size());
    m_specializationInfo.pMapEntries = m_specializationEntries.data();
    m_specializationInfo.dataSize = m_specializationData.size();
    m_specializationInfo.pData = m_specializationData.data();
    // With no constants, the stages keep a null pointer and the info struct goes unused.
    if(!m_specializationEntries.empty())
    {
        for(VkPipelineShaderStageCreateInfo& stage : m_stages)
        {
            stage.pSpecializationInfo = &m_specializationInfo;
        }
    }
}

bool VulkanGraphicsPipelineBuilder::SetShader(VkShaderStageFlagBits stage, VkShaderModule module)
{
    // The map is keyed by stage, so a second module for the same stage is caught here. The first
    // module stays, and m_shaderError remains set for the builder's lifetime, which makes Create
    // fail.
    if(m_stageModules.count(stage) != 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Cannot replace pipeline shader, shader for stage was already set");
        m_shaderError = true;
        return false;
    }
    m_stageModules.emplace(stage, module);
    VkPipelineShaderStageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage = stage;
    info.module = module;
    // Every stage uses the entry point named main.
    info.pName = "main";
    // A stage added after SetSpecializationConstants gets the existing block here. A stage added
    // before it is connected by that call.
    info.pSpecializationInfo = m_specializationEntries.empty() ? nullptr : &m_specializationInfo;
    m_stages.push_back(info);
    return true;
}

void VulkanGraphicsPipelineBuilder::AddVertexStream(const VertexStreamFormat& stream)
{
    // Draws bind vertex buffers by stream index from binding 0, so a skipped stream keeps its binding number
    // unused instead of handing it to the stream after it.
    const uint32_t binding = m_streamCount++;
    // The binding number is taken before this check. If stream A has stride 0 and stream B
    // follows, binding 0 stays unused and B gets binding 1.
    if(stream.stride == 0)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Tried to add vertex stream with empty vertices to Pipeline. This "
                                                  "stream is will be skipped.");
        return;
    }
    // Per-instance streams advance once per instance; all others advance once per vertex.
    m_bindings.push_back({binding, uint32_t(stream.stride),
                          stream.isPerInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    for(const VertexAttribute& attribute : stream.attributes)
    {
        // An attribute carries either a Vulkan format directly or an engine type that is converted
        // to one.
        const vk::Format format = std::holds_alternative<vk::Format>(attribute.format)
                                      ? std::get<vk::Format>(attribute.format)
                                      : VertexAttributeTypeToVkFormat(std::get<VertexAttributeType>(attribute.format));
        // Attributes whose format resolves to undefined are left out of the pipeline.
        if(format == vk::Format::eUndefined)
        {
            continue;
        }
        // The offset is that of the first attribute with this location: the sizes of everything listed before it.
        uint64_t offset = 0;
        // The scan counts every earlier attribute, including skipped ones. With sizes 12, 8 and 16
        // at locations 0, 1 and 2, location 2 gets offset 20. A later attribute that repeats
        // location 1 gets offset 12.
        for(const VertexAttribute& earlier : stream.attributes)
        {
            if(earlier.location == attribute.location)
            {
                break;
            }
            offset += earlier.size;
        }
        m_attributes.push_back({attribute.location, binding, VkFormat(format), uint32_t(offset)});
    }
}

void VulkanGraphicsPipelineBuilder::SetRenderState(const RenderState& state, uint32_t colorAttachmentCount)
{
    // The blend states live in a fixed array of 16, so a larger count is refused before anything
    // is written.
    Require(colorAttachmentCount <= kMaxColorAttachments,
            "orle::VulkanGraphicsPipelineBuilder::SetRenderState: at most 16 colour attachments");
    // The topology value is cast directly, so its numbering has to match Vulkan's.
    m_inputAssembly.topology = VkPrimitiveTopology(state.primitiveTopology);
    m_inputAssembly.primitiveRestartEnable = VK_FALSE;

    static constexpr VkPolygonMode kPolygonModes[] = {VK_POLYGON_MODE_FILL, VK_POLYGON_MODE_LINE,
                                                      VK_POLYGON_MODE_POINT};
    static constexpr VkCullModeFlags kCullModes[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};
    m_rasterization.depthClampEnable = VK_FALSE;
    m_rasterization.rasterizerDiscardEnable = VK_FALSE;
    // The fill and cull tables wrap like the others. Fill 0 is solid, 1 is lines and 2 is points;
    // cull 0 is none, 1 is front and 2 is back.
    m_rasterization.polygonMode = kPolygonModes[size_t(state.fillMode) % std::size(kPolygonModes)];
    // With clockwise front faces, culling the front culls clockwise triangles.
    m_rasterization.cullMode = kCullModes[size_t(state.cullMode) % std::size(kCullModes)];
    m_rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    // Depth bias uses the state's constant and slope factors, with no clamp.
    m_rasterization.depthBiasEnable = state.depthBiasEnabled ? VK_TRUE : VK_FALSE;
    m_rasterization.depthBiasConstantFactor = state.constantDepthBias;
    m_rasterization.depthBiasClamp = 0.0f;
    m_rasterization.depthBiasSlopeFactor = state.depthBiasSlopeFactor;
    m_rasterization.lineWidth = 1.0f;

    m_depthStencil.depthTestEnable = state.depthTestEnabled ? VK_TRUE : VK_FALSE;
    m_depthStencil.depthWriteEnable = state.depthWriteEnabled ? VK_TRUE : VK_FALSE;
    m_depthStencil.depthCompareOp = ToCompareOp(state.depthTestFunc);
    m_depthStencil.depthBoundsTestEnable = VK_FALSE;
    m_depthStencil.minDepthBounds = 0.0f;
    m_depthStencil.maxDepthBounds = 0.0f;
    // One stencil state serves both faces, and its three operations are cast directly to Vulkan
    // values.
    m_depthStencil.stencilTestEnable = state.stencilTestEnabled ? VK_TRUE : VK_FALSE;
    VkStencilOpState stencil{};
    stencil.failOp = VkStencilOp(state.stencilFailOp);
    stencil.passOp = VkStencilOp(state.stencilPassOp);
    stencil.depthFailOp = VkStencilOp(state.stencilDepthFailOp);
    stencil.compareOp = ToCompareOp(state.stencilTestFunc);
    stencil.compareMask = state.stencilCompareMask;
    stencil.writeMask = state.stencilWriteMask;
    stencil.reference = state.stencilReference;
    m_depthStencil.front = stencil;
    m_depthStencil.back = stencil;

    // One blend state is built here and copied to each colour attachment.
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = state.blendEnabled ? VK_TRUE : VK_FALSE;
    blend.colorBlendOp = ToBlendOp(state.colorBlendEquation);
    blend.alphaBlendOp = ToBlendOp(state.alphaBlendEquation);
    blend.srcColorBlendFactor = ToSourceFactor(state.sourceColorFactor);
    blend.srcAlphaBlendFactor = ToSourceFactor(state.sourceAlphaFactor);
    blend.dstColorBlendFactor = ToTargetFactor(state.targetColorFactor);
    blend.dstAlphaBlendFactor = ToTargetFactor(state.targetAlphaFactor);
    // The four write-mask flags map in order to red, green, blue and alpha. If all four are false,
    // colour writes are masked out.
    blend.colorWriteMask = (state.colorWriteMask0 ? VK_COLOR_COMPONENT_R_BIT : 0) |
                           (state.colorWriteMask1 ? VK_COLOR_COMPONENT_G_BIT : 0) |
                           (state.colorWriteMask2 ? VK_COLOR_COMPONENT_B_BIT : 0) |
                           (state.colorWriteMask3 ? VK_COLOR_COMPONENT_A_BIT : 0);
    m_blendAttachmentCount = colorAttachmentCount;
    // Only the first colorAttachmentCount entries are set and passed to Create. Entries beyond
    // that count, left from an earlier call, are ignored.
    for(uint32_t i = 0; i < colorAttachmentCount; ++i)
    {
        m_blendAttachments[i] = blend;
    }
}

std::unique_ptr<VulkanPipeline> VulkanGraphicsPipelineBuilder::Create(const VulkanRenderPass& renderPass,
                                                                      const VulkanPipelineCache* cache)
{
    Logger& logger = Logger::GetInstance();
    // A duplicate shader from SetShader stops creation before any Vulkan object is made.
    if(m_shaderError)
    {
        logger.Log(LogLevel::ERRR, "Cannot create graphics pipeline, there was an error setting a shader.");
        return nullptr;
    }
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    // The pipeline object is made first so that the layout and pipeline handles can be written
    // straight into it.
    auto pipeline = std::make_unique<VulkanPipeline>(*m_device, VK_PIPELINE_BIND_POINT_GRAPHICS);

    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // The descriptor set layouts and push constant ranges are whatever the caller put into the
    // vectors returned by the getters. Empty lists are passed as null pointers.
    layoutInfo.setLayoutCount = uint32_t(m_descriptorSetLayouts.size());
    layoutInfo.pSetLayouts = m_descriptorSetLayouts.empty() ? nullptr : m_descriptorSetLayouts.data();
    layoutInfo.pushConstantRangeCount = uint32_t(m_pushConstantRanges.size());
    layoutInfo.pPushConstantRanges = m_pushConstantRanges.empty() ? nullptr : m_pushConstantRanges.data();
    VkResult result = dispatch.vkCreatePipelineLayout(m_device->GetHandle(), &layoutInfo, nullptr, &pipeline->m_layout);
    if(result != VK_SUCCESS)
    {
        // Cleared so that the discarded pipeline object holds no handle that creation did not
        // produce.
        pipeline->m_layout = VK_NULL_HANDLE;
        logger.Log(LogLevel::ERRR, "Graphics pipeline layout creation failed, error: ", VulkanResultText(result));
        return nullptr;
    }

    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = uint32_t(m_bindings.size());
    vertexInput.pVertexBindingDescriptions = m_bindings.empty() ? nullptr : m_bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(m_attributes.size());
    vertexInput.pVertexAttributeDescriptions = m_attributes.empty() ? nullptr : m_attributes.data();

    // Placeholders: every pipeline takes its viewport and scissor from the command buffer.
    const VkViewport viewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {0, 0}};
    VkPipelineViewportStateCreateInfo viewportState{};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    // Viewport and scissor are dynamic, so the zero-sized placeholders above never take effect.
    // The counts of one still fix how many viewports and scissors a draw sets.
    static constexpr VkDynamicState kDynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamicState{};
    dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamicState.dynamicStateCount = uint32_t(std::size(kDynamicStates));
    dynamicState.pDynamicStates = kDynamicStates;

    VkPipelineColorBlendStateCreateInfo colorBlend{};
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlend.logicOpEnable = VK_FALSE;
    colorBlend.logicOp = VK_LOGIC_OP_COPY;
    // If SetRenderState was never called, the count is 0 and no blend attachments are given.
    colorBlend.attachmentCount = m_blendAttachmentCount;
    colorBlend.pAttachments = m_blendAttachmentCount == 0 ? nullptr : m_blendAttachments.data();

    VkGraphicsPipelineCreateInfo createInfo{};
    createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    createInfo.stageCount = uint32_t(m_stages.size());
    createInfo.pStages = m_stages.empty() ? nullptr : m_stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &m_inputAssembly;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &m_rasterization;
    createInfo.pMultisampleState = &m_multisample;
    createInfo.pDepthStencilState = &m_depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamicState;
    createInfo.layout = pipeline->m_layout;
    createInfo.renderPass = renderPass.GetHandle();
    // The pipeline targets the render pass's first subpass. Index -1 with no base handle means it
    // derives from no other pipeline.
    createInfo.subpass = 0;
    createInfo.basePipelineIndex = -1;
    // Without a cache, the null handle is passed and the pipeline is created uncached.
    result = dispatch.vkCreateGraphicsPipelines(m_device->GetHandle(),
                                                cache != nullptr ? cache->GetHandle() : VK_NULL_HANDLE, 1, &createInfo,
                                                nullptr, &pipeline->m_pipeline);
    if(result != VK_SUCCESS)
    {
        pipeline->m_pipeline = VK_NULL_HANDLE;
        logger.Log(LogLevel::ERRR, "Graphics pipeline creation failed, error: ", VulkanResultText(result));
        return nullptr;
    }
    return pipeline;
}

} // namespace orle
