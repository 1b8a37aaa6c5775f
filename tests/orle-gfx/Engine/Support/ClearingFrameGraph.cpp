/*
 * A test double for the engine's frame graph that clears each registered output image instead of
 * running render passes. Every call is recorded by name and context index in a control shared by
 * all contexts, and the control can refuse registrations, fail compilation or fail execution. A
 * frame runs as RegisterExternalOutput, then Compile, which creates the fence, then Execute, which
 * records one command buffer and submits it, then WaitForCompletion. Execute's command buffer
 * moves every image into the transfer-destination layout, clears it to the control's colour, moves
 * it into its requested final layout, then signals each output's ready semaphore and the fence.
 * WaitForCompletion, or the destructor, waits on that fence and resets the per-frame state.
 */
#include "Support/ClearingFrameGraph.h"

#include "Core/Logger.h"
#include "Engine/FrameContext.h"
#include "Engine/TransientAllocator.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanSemaphore.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <cstdint>
#include <numeric>

namespace orle::engine_test
{

namespace
{

// Logs the text at error level through the shared logger.
void LogError(std::string_view text)
{
    Logger::GetInstance().Log(LogLevel::ERRR, text);
}

// Every mip level and array layer, for the aspects the image reports.
[[nodiscard]] VkImageSubresourceRange WholeImage(const VulkanImage& image)
{
    return {VkImageAspectFlags(image.GetAspectMask()), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
}

// Into the clear's layout, discarding the contents. The source side covers every earlier write, so that frames
// clearing the same image one after the other (in other submissions) are ordered.
[[nodiscard]] VkImageMemoryBarrier2 MakeBarrierBeforeClear(const VulkanImage& image)
{
    return {
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_CLEAR_BIT,
        .dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange = WholeImage(image),
    };
}

// From the clear into the layout the output asked for, for its next user: presentation (ordered by the ready
// semaphore, so no stage of this queue waits), transfers reading it, or shaders sampling it.
[[nodiscard]] VkImageMemoryBarrier2 MakeBarrierAfterClear(const VulkanImage& image, vk::ImageLayout finalLayout)
{
    VkImageMemoryBarrier2 barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_CLEAR_BIT,
        .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_NONE,
        .dstAccessMask = VK_ACCESS_2_NONE,
        .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        .newLayout = VkImageLayout(finalLayout),
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange = WholeImage(image),
    };
    // For ePresentSrcKHR, the destination stage and access stay NONE. eUndefined never reaches
    // here, because Execute adds no second barrier for it.
    if(finalLayout == vk::ImageLayout::eTransferSrcOptimal)
    {
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    }
    else if(finalLayout == vk::ImageLayout::eShaderReadOnlyOptimal)
    {
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
    }
    return barrier;
}

// Any other final layout is refused when an output is registered.
[[nodiscard]] bool IsSupportedFinalLayout(vk::ImageLayout layout)
{
    return layout == vk::ImageLayout::eUndefined || layout == vk::ImageLayout::eShaderReadOnlyOptimal ||
           layout == vk::ImageLayout::eTransferSrcOptimal || layout == vk::ImageLayout::ePresentSrcKHR;
}

} // namespace

// Appends entries such as "Register 1". The lock guards the vectors because the control is shared
// by the graphs of every context.
void ClearingFrameGraphControl::Record(std::string_view call, size_t contextIndex)
{
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(std::string(call) + " " + std::to_string(contextIndex));
}

void ClearingFrameGraphControl::RecordFenceWait(size_t contextIndex)
{
    std::lock_guard<std::mutex> guard(lock);
    // Grows the vector on first use of an index. For example, index 2 on an empty vector gives the
    // counts {0, 0, 0}, and the increment below makes it {0, 0, 1}.
    if(fenceWaits.size() <= contextIndex)
    {
        fenceWaits.resize(contextIndex + 1, 0);
    }
    ++fenceWaits[contextIndex];
}

std::vector<std::string> ClearingFrameGraphControl::GetCalls() const
{
    std::lock_guard<std::mutex> guard(lock);
    return calls;
}

void ClearingFrameGraphControl::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}

uint64_t ClearingFrameGraphControl::GetFenceWaits(size_t contextIndex) const
{
    std::lock_guard<std::mutex> guard(lock);
    // An index that has never waited reads as zero rather than going out of range.
    return contextIndex < fenceWaits.size() ? fenceWaits[contextIndex] : 0;
}

uint64_t ClearingFrameGraphControl::GetTotalFenceWaits() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Sums the fence waits of all contexts.
    return std::accumulate(fenceWaits.begin(), fenceWaits.end(), uint64_t(0));
}

ClearingFrameGraph::ClearingFrameGraph(VulkanDevice& device, FrameContext& frameContext,
                                       ClearingFrameGraphControl& control, size_t contextIndex)
    : m_device(&device)
    , m_frameContext(&frameContext)
    , m_control(&control)
    , m_contextIndex(contextIndex)
{
}

ClearingFrameGraph::~ClearingFrameGraph()
{
    // Waits for a submitted frame before the graph goes, so the fence and command buffer are not
    // released while in use.
    FinishFrame();
}

FrameGraphImageID ClearingFrameGraph::RegisterExternalOutput(const VulkanImage& image, VulkanSemaphore* outputReady,
                                                             vk::ImageLayout finalLayout, uint64_t presentFamily,
                                                             float scale)
{
    m_control->Record("Register", m_contextIndex);
    // Counts every call of the frame, refused ones too. The refuse predicate therefore sees 0, 1,
    // 2 in call order, and an accepted output's ID carries its call index, so IDs can skip
    // numbers.
    const size_t registrationIndex = m_registrationCalls++;
    // An empty predicate refuses nothing.
    if(m_control->refuse && m_control->refuse(registrationIndex))
    {
        LogError(kRefusalMessage);
        return {};
    }
    if(image.GetFormat().type != ImageType::Type2D)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "FrameGraph external output registration failed, ",
                                  ImageTypeToString(image.GetFormat().type), " framebuffers are not supported.");
        return {};
    }
    if(!IsSupportedFinalLayout(finalLayout))
    {
        LogError("FrameGraph external output registration failed, only supporting ePresentSrcKHR, "
                 "eTransferSrcOptimal, eShaderReadOnlyOptimal and eUndefined.");
        return {};
    }
    const VulkanQueueFamily* graphics = m_device->GetGraphicsQueueFamily();
    const VulkanQueueFamily* transfer = m_device->GetTransferQueueFamily();
    // A missing queue family matches no present family.
    const bool isGraphics = graphics != nullptr && presentFamily == graphics->GetFamilyIndex();
    const bool isTransfer = transfer != nullptr && presentFamily == transfer->GetFamilyIndex();
    if(!isGraphics && !isTransfer)
    {
        LogError("FrameGraph external output registration failed, outputting to a queue other than the graphics or "
                 "transfer queue is not supported.");
        return {};
    }
    // Reached only when the present family is the transfer family and not the graphics family.
    if(!isGraphics)
    {
        // The real graph hands such an image over to the transfer family; clearing on the graphics queue and
        // leaving the ownership alone is all this double does.
        LogError("FrameGraph external output registration failed, the clearing frame graph only outputs to the "
                 "graphics queue.");
        return {};
    }
    if(image.GetAspectMask() != vk::ImageAspectFlagBits::eColor)
    {
        LogError("FrameGraph external output registration failed, the clearing frame graph only clears colour "
                 "images.");
        return {};
    }
    // Keeps a pointer to the image, so the image must outlive this frame's Execute.
    m_registrations.push_back({&image, outputReady, finalLayout, presentFamily, scale});
    // A non-empty ID, built from the call index and 1.
    return {registrationIndex, 1};
}

FrameGraphImageID ClearingFrameGraph::AddPass(RenderPass& /*pass*/)
{
    // Passes are only recorded; the returned ID is empty.
    m_control->Record("AddPass", m_contextIndex);
    return {};
}

FrameGraphImageID ClearingFrameGraph::AdoptPass(RenderPass* pass, PassDeleter deleter)
{
    m_control->Record("AddPass", m_contextIndex);
    // The adopted pass and its deleter are kept until WaitForCompletion clears the list.
    m_adoptedPasses.emplace_back(pass, deleter);
    return {};
}

bool ClearingFrameGraph::Compile()
{
    m_control->Record("Compile", m_contextIndex);
    // A frame with no accepted output has nothing to clear, so it fails as a forced failure would.
    if(m_registrations.empty() || m_control->failCompile)
    {
        LogError(kCompileFailureMessage);
        return false;
    }
    // FinishFrame drops the fence, so each frame compiled after a wait gets a new one.
    if(!m_fence)
    {
        m_fence = VulkanFence::Create(*m_device);
        if(!m_fence)
        {
            LogError("FrameGraph compilation failed, could not create the frame's fence.");
            return false;
        }
    }
    return true;
}

bool ClearingFrameGraph::Execute()
{
    m_control->Record("Execute", m_contextIndex);
    if(m_control->failExecute)
    {
        LogError(kExecuteFailureMessage);
        return false;
    }
    // Execute needs a Compile since the last wait and no earlier submission this frame, so a
    // second Execute in a row fails.
    if(!m_fence || m_fenceSubmitted)
    {
        LogError("FrameGraph execution failed, the frame has not been compiled.");
        return false;
    }
    VulkanQueueFamily* family = m_device->GetGraphicsQueueFamily();
    VulkanCommandBuffer* commandBuffer = m_frameContext->GetTransientAllocator().AllocateGraphicsCommandBuffer();
    if(family == nullptr || commandBuffer == nullptr ||
       !commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        LogError("FrameGraph execution failed, no command buffer could be recorded.");
        return false;
    }

    // All barriers are built first, so each barrier batch needs only one pipeline-barrier call.
    std::vector<VkImageMemoryBarrier2> beforeClear;
    std::vector<VkImageMemoryBarrier2> afterClear;
    for(const Registration& registration : m_registrations)
    {
        beforeClear.push_back(MakeBarrierBeforeClear(*registration.image));
        // An output whose contents nobody reads afterwards stays as the clear left it.
        if(registration.finalLayout != vk::ImageLayout::eUndefined)
        {
            afterClear.push_back(MakeBarrierAfterClear(*registration.image, registration.finalLayout));
        }
    }
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    const VkCommandBuffer handle = commandBuffer->GetHandle();
    const VkDependencyInfo before{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                  .imageMemoryBarrierCount = uint32_t(beforeClear.size()),
                                  .pImageMemoryBarriers = beforeClear.data()};
    // One barrier before all the clears. With UNDEFINED as the old layout, the previous contents
    // are discarded.
    dispatch.vkCmdPipelineBarrier2KHR(handle, &before);
    VkClearColorValue colour{};
    // Copies as many channels as the control's colour holds; any channels left over stay zero.
    for(size_t channel = 0; channel < m_control->colour.size(); ++channel)
    {
        colour.float32[channel] = m_control->colour[channel];
    }
    for(const Registration& registration : m_registrations)
    {
        const VkImageSubresourceRange range = WholeImage(*registration.image);
        dispatch.vkCmdClearColorImage(handle, registration.image->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                      &colour, 1, &range);
    }
    if(!afterClear.empty())
    {
        const VkDependencyInfo after{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                     .imageMemoryBarrierCount = uint32_t(afterClear.size()),
                                     .pImageMemoryBarriers = afterClear.data()};
        dispatch.vkCmdPipelineBarrier2KHR(handle, &after);
    }
    if(!commandBuffer->End())
    {
        LogError("FrameGraph execution failed, no command buffer could be recorded.");
        return false;
    }

    VulkanSubmitInfo submitInfo(commandBuffer);
    for(const Registration& registration : m_registrations)
    {
        // Outputs without a ready semaphore add no signal.
        if(registration.outputReady != nullptr)
        {
            submitInfo.AddSignalSemaphore(*registration.outputReady);
        }
    }
    submitInfo.fence = m_fence.get();
    // Queue 0 of the graphics family, as the real graph submits; the queue logs a failed submission.
    if(!family->GetQueue(0).Submit(std::move(submitInfo)))
    {
        return false;
    }
    // Marks the fence as pending, so FinishFrame will wait on it and another Execute is refused.
    m_fenceSubmitted = true;
    return true;
}

void ClearingFrameGraph::WaitForCompletion()
{
    // Waits first, so the registrations and adopted passes are cleared only after the GPU is done
    // with the frame.
    FinishFrame();
    m_registrations.clear();
    m_registrationCalls = 0;
    m_adoptedPasses.clear();
    m_control->Record("Wait", m_contextIndex);
}

void ClearingFrameGraph::FinishFrame()
{
    // Waits only on a fence that was submitted, with no timeout. Only a successful wait is
    // counted, so tests can check how many frames each context waited for.
    if(m_fence && m_fenceSubmitted)
    {
        const VkFence fence = m_fence->GetHandle();
        const VkResult result =
            m_device->GetDispatch().vkWaitForFences(m_device->GetHandle(), 1, &fence, VK_TRUE, UINT64_MAX);
        if(result == VK_SUCCESS)
        {
            m_control->RecordFenceWait(m_contextIndex);
        }
        else
        {
            Logger::GetInstance().Log(
                LogLevel::ERRR, "Failed waiting for fence with no timeout, error: ", vk::to_string(vk::Result(result)));
        }
    }
    // The fence is dropped even when the wait fails, so the next Compile creates a fresh one.
    m_fence.reset();
    m_fenceSubmitted = false;
}

} // namespace orle::engine_test
