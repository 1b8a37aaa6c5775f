/*
 * Records a 2D draw's push constants against the program and pipeline the processor has bound. The
 * byte count is cut to the end of the program's first push-constant range.
 */
#include "Draw2D/PushConstants2D.h"

#include "FrameGraph/PassProcessorGfx.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPipeline.h"

#include <algorithm>

namespace orle
{

void PushConstants2D(PassProcessorGfx& processor, const void* data, uint32_t size)
{
    const ShaderProgram* program = processor.GetBoundProgram();
    const VulkanPipeline* pipeline = processor.GetBoundPipeline();
    if(program == nullptr || pipeline == nullptr || program->GetPushConstantRanges().empty())
    {
        return;
    }
    const VkPushConstantRange& range = program->GetPushConstantRanges().front();
    // The first range ends at offset + size, and the push starts at 0. For example, 100 bytes
    // against a range at offset 0 of size 96 pushes 96.
    const uint32_t pushed = std::min(size, range.offset + range.size);
    // Vulkan requires a non-zero push size, so an empty push records nothing.
    if(pushed == 0)
    {
        return;
    }
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    commandBuffer.GetDevice().GetDispatch().vkCmdPushConstants(commandBuffer.GetHandle(), pipeline->GetLayout(),
                                                               VK_SHADER_STAGE_ALL, 0, pushed, data);
}

} // namespace orle
