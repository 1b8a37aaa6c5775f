/*
 * Builds and runs one frame's graph of render passes. Images go into a slot table, either as
 * graph-owned images made on first use or as registered external outputs, and each entry tracks
 * its current layout from pass to pass. AddPass runs each pass's Setup through a PassBuilder and
 * appends the resulting record. Compile then makes the frame's fence, hands output scales to the
 * passes, optionally culls, and sizes the timing queries. Execute turns each record, in order,
 * into a RenderTask with the barriers it needs, and SubmitOutputs ends the frame with the final
 * transitions under the fence. The calls must come in order: registrations and passes, Compile,
 * then one Execute; WaitForCompletion empties everything for the next frame.
 */
#include "FrameGraph/FrameGraph.h"

#include "Core/File.h"
#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "Core/ToString.h"
#include "Engine/FrameContext.h"
#include "Engine/ImageManager.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/FrameGraphDump.h"
#include "FrameGraph/FrameGraphImageDump.h"
#include "FrameGraph/OutputFinalization.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/RenderPass.h"
#include "FrameGraph/RenderTask.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueryPool.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanSemaphore.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <cassert>

namespace orle
{

namespace
{

// Logs at error level with no function prefix; the messages name the failing step themselves.
void LogError(const char* text)
{
    Logger::GetInstance().Log(LogLevel::ERRR, text);
}

// The image types that both RegisterImage and RegisterExternalOutput accept; any other type is
// refused.
[[nodiscard]] bool IsFramebufferType(ImageType type)
{
    return type == ImageType::Type2D || type == ImageType::Type2DArray || type == ImageType::Cubemap ||
           type == ImageType::CubemapArray;
}

// The layouts an external output may be left in after the frame; RegisterExternalOutput refuses
// any other.
[[nodiscard]] bool IsSupportedFinalLayout(vk::ImageLayout layout)
{
    return layout == vk::ImageLayout::eUndefined || layout == vk::ImageLayout::eShaderReadOnlyOptimal ||
           layout == vk::ImageLayout::eTransferSrcOptimal || layout == vk::ImageLayout::ePresentSrcKHR;
}

// Records a pipeline barrier of image barriers, when there are any.
void RecordImageBarriers(const VulkanCommandBuffer& commandBuffer, std::span<const VkImageMemoryBarrier2> barriers)
{
    if(barriers.empty())
    {
        return;
    }
    // Only image barriers; the global and buffer barrier counts stay zero through designated
    // initialization.
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .imageMemoryBarrierCount = uint32_t(barriers.size()),
        .pImageMemoryBarriers = barriers.data(),
    };
    // Uses the synchronization2 entry point from the device's dispatch table.
    commandBuffer.GetDevice().GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
}

} // namespace

// The graphics family is dereferenced here to build the task queue on its first queue, so it must
// exist (CreateForEngine checks this); the transfer family may be null.
FrameGraph::FrameGraph(VulkanDevice& device, FrameContext& frameContext, const EngineServices& services,
                       GfxTaskProcessor& taskProcessor)
    : m_device(&device)
    , m_frameContext(&frameContext)
    , m_services(services)
    , m_graphicsFamily(device.GetGraphicsQueueFamily())
    , m_transferFamily(device.GetTransferQueueFamily())
    , m_taskQueue(services, taskProcessor, m_graphicsFamily->GetQueue(0))
{
}

FrameGraph::~FrameGraph()
{
    // Waits for a submitted frame and drops the pass records before the adopted passes, so no GPU
    // work or record outlives what it refers to.
    WaitForCompletion();
}

std::unique_ptr<EngineFrameGraph> FrameGraph::CreateForEngine(VulkanDevice& device, FrameContext& frameContext,
                                                              GraphicsEngine& engine, GfxTaskProcessor& taskProcessor)
{
    // Refused up front because the constructor dereferences the graphics family.
    if(device.GetGraphicsQueueFamily() == nullptr)
    {
        LogError("FrameGraph creation failed, the device has no graphics queue family.");
        return nullptr;
    }
    const EngineServices services = EngineServices::FromEngine(engine);
    if(services.pipelineManager == nullptr)
    {
        // Such a graph still runs its frames, but without render passes or pipelines none of its passes records.
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::FrameGraph::CreateForEngine"),
                                  "The pipeline manager is not a PipelineManager, passes will record no drawing.");
    }
    return std::make_unique<FrameGraph>(device, frameContext, services, taskProcessor);
}

// Depth and depth-stencil formats; any other format, a stencil-only one included, is taken as
// colour by BuildFramebufferDescription.
bool FrameGraph::IsDepthStencilFormat(vk::Format format)
{
    return format == vk::Format::eD16Unorm || format == vk::Format::eD32Sfloat ||
           format == vk::Format::eD16UnormS8Uint || format == vk::Format::eD24UnormS8Uint ||
           format == vk::Format::eD32SfloatS8Uint;
}

// Registers an image the graph does not own as a frame output, after checking its type and final
// layout. An output whose family is the transfer family also gets its own semaphore, which the
// finalization plan receives as the output's releaseAcquire semaphore.
FrameGraph::ImageID FrameGraph::RegisterExternalOutput(const VulkanImage& image, VulkanSemaphore* outputReady,
                                                       vk::ImageLayout finalLayout, uint64_t presentFamily, float scale)
{
    Logger& logger = Logger::GetInstance();
    const ImageType type = image.GetFormat().type;
    if(!IsFramebufferType(type))
    {
        logger.Log(LogLevel::ERRR, "FrameGraph external output registration failed, ", ImageTypeToString(type),
                   " framebuffers are not supported.");
        // An empty ID reports the failure; nothing has been inserted yet.
        return {};
    }
    if(!IsSupportedFinalLayout(finalLayout))
    {
        LogError("FrameGraph external output registration failed, only supporting ePresentSrcKHR, "
                 "eTransferSrcOptimal, eShaderReadOnlyOptimal and eUndefined.");
        return {};
    }
    ExternalOutput output;
    output.image = &image;
    output.ready = outputReady;
    output.finalLayout = finalLayout;
    output.family = presentFamily;
    // Outputs on the graphics family need no extra semaphore. The family is kept 64-bit here and
    // narrowed to 32 bits when the outputs are finalized.
    if(presentFamily != m_graphicsFamily->GetFamilyIndex())
    {
        if(m_transferFamily == nullptr || presentFamily != m_transferFamily->GetFamilyIndex())
        {
            LogError("FrameGraph external output registration failed, outputting to a queue other than the graphics "
                     "or transfer queue is not supported.");
            return {};
        }
        output.releaseAcquire = VulkanSemaphore::Create(*m_device);
        if(!output.releaseAcquire)
        {
            LogError("FrameGraph external output registration failed, could not create releaseAcquire semaphore.");
            return {};
        }
    }
    const ImageID id = m_images.Insert(std::make_unique<ImageEntry>(ImageEntry{std::move(output)}));
    // Lets Compile refuse a graph without outputs and lets SubmitOutputs reserve its lists.
    ++m_externalOutputCount;
    // This map is what Compile consults to decide which passes write an output.
    m_outputScales.insert_or_assign(id, scale);
    return id;
}

// Registers an image the graph creates itself; its image manager handle stays empty until
// PrepareTaskImages first needs it.
FrameGraph::ImageID FrameGraph::RegisterImage(const ImageFormat& format)
{
    if(!IsFramebufferType(format.type))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "FrameGraph image registration failed, ",
                                  ImageTypeToString(format.type), " framebuffers are not supported.");
        return {};
    }
    // A format whose memory size comes to zero bytes is refused.
    if(format.GetMemorySize(true, false) == 0)
    {
        LogError("FrameGraph image registration failed, image format seems to have no pixels.");
        return {};
    }
    GraphImage image;
    image.format = format;
    return m_images.Insert(std::make_unique<ImageEntry>(ImageEntry{std::move(image)}));
}

std::optional<ImageFormat> FrameGraph::GetImageFormat(const ImageID& id) const
{
    // An unknown or stale ID is only a warning, unlike the registration failures.
    const ImageEntry* entry = m_images.Find(id);
    if(entry == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN,
                                  "Cannot get FrameGraph ImageFormat because the provided ID is unknown.");
        return std::nullopt;
    }
    if(const GraphImage* image = std::get_if<GraphImage>(&entry->kind))
    {
        return image->format;
    }
    // Anything that is not a graph image is read as an external output, whose format comes from
    // the image it points to.
    return std::get<ExternalOutput>(entry->kind).image->GetFormat();
}

std::optional<float> FrameGraph::GetOutputScale(const ImageID& id) const
{
    const auto found = m_outputScales.find(id);
    // Graph images and unknown IDs both give no value, which is how Compile tells outputs apart.
    return found != m_outputScales.end() ? std::optional<float>(found->second) : std::nullopt;
}

FrameGraph::ImageID FrameGraph::AddPass(RenderPass& pass)
{
    // Setup writes the pass's attachments into this fresh record through the builder.
    PassInfoGfx record(&pass);
    PassBuilder builder(m_frameContext->GetTransientAllocator(), *this, record);
    // Setup is timed in nanoseconds for the graph dump.
    const int64_t start = ProcessTimeBase::NowNanoseconds();
    pass.Setup(builder, m_frameContext->GetFrameData());
    record.setupTime = uint64_t(ProcessTimeBase::NowNanoseconds() - start);
    // The first output attachment's ID, or an empty ID when Setup declared none; it is taken
    // before the record is moved into the list.
    const ImageID first = record.outputAttachments.empty() ? ImageID{} : record.outputAttachments.front().image;
    // Appended, so passes run in the order they were added.
    m_passes.emplace_back(std::in_place_type<PassInfoGfx>, std::move(record));
    return first;
}

FrameGraph::ImageID FrameGraph::AdoptPass(RenderPass* pass, PassDeleter deleter)
{
    assert(pass != nullptr && "orle::FrameGraph::AdoptPass: the builder hands over existing passes only");
    // The pass and its deleter live until WaitForCompletion clears them, which happens after the
    // records that point to the pass.
    m_adoptedPasses.emplace_back(pass, deleter);
    return AddPass(*pass);
}

bool FrameGraph::Compile()
{
    if(m_externalOutputCount == 0)
    {
        LogError("FrameGraph compilation failed, no outputs have been registered.");
        return false;
    }

    // A fence that a submission still carries must not be destroyed while pending.
    FinishFence();
    // A fresh fence for each compile. Execute refuses to run without one or after it was
    // submitted, so each Compile allows one Execute.
    m_fence = VulkanFence::Create(*m_device);
    if(!m_fence)
    {
        LogError("FrameGraph compilation failed, failed creating output synchronization.");
        return false;
    }

    // From the last pass to the first; passes keep their order.
    for(size_t position = m_passes.size(); position-- > 0;)
    {
        // The first attachment that is a registered external output gives the pass its scale; a
        // pass that writes only graph images gets none.
        PassInfo& pass = GetPassInfo(m_passes[position]);
        std::optional<float> reached;
        for(const PassInfo::OutputAttachment& attachment : pass.outputAttachments)
        {
            reached = GetOutputScale(attachment.image);
            if(reached)
            {
                break;
            }
        }
        if(reached)
        {
            pass.scale = *reached;
        }
        else if(m_dumpSettings.cull && std::holds_alternative<PassInfoGfx>(m_passes[position]))
        {
            // Only graphics passes are culled, and only when the dump settings ask for it. Erasing
            // at this position leaves the lower positions, still to be visited, unchanged.
            m_passes.erase(m_passes.begin() + ptrdiff_t(position));
        }
    }

    if(m_dumpSettings.imageFolder)
    {
        // A folder that is not there is fine; anything else File reports itself.
        (void)m_dumpSettings.GetImageFolder()->DeleteFile();
    }

    if(m_dumpSettings.timestamps && !m_passes.empty())
    {
        // Two CPU times and two GPU queries per pass, at slots 2p and 2p+1; with 3 passes there
        // are 6 of each.
        m_cpuTimePairs.assign(m_passes.size() * 2, 0);
        m_queryPool.reset();
        // A graphics family whose queues write no valid timestamp bits gets no query pool; CPU
        // times are still kept.
        if(m_graphicsFamily->GetProperties().timestampValidBits != 0)
        {
            m_queryPool = VulkanQueryPool::Create(*m_device, uint32_t(m_passes.size() * 2), 0);
            if(m_queryPool)
            {
                // Queries must be reset before their first use, so this is done from the host
                // before any command buffer writes them.
                m_queryPool->ResetFromHost();
            }
        }
    }
    return true;
}

bool FrameGraph::Execute()
{
    // A second Execute without a new Compile fails here, because the fence is still marked
    // submitted or has been dropped.
    if(!m_fence || m_fenceSubmitted)
    {
        LogError("FrameGraph execution failed, the frame has not been compiled.");
        return false;
    }
    TransientAllocator& allocator = m_frameContext->GetTransientAllocator();
    FrameData& frameData = m_frameContext->GetFrameData();
    // Timing is on only when Compile sized the CPU slots for the current pass count.
    const bool timed = m_dumpSettings.timestamps && m_cpuTimePairs.size() == m_passes.size() * 2;

    for(size_t position = 0; position < m_passes.size(); ++position)
    {
        PassRecord& record = m_passes[position];
        if(!m_taskQueue.Poll())
        {
            return FailExecution();
        }
        // Each pass becomes a task that shares the frame's transient allocator and frame data. The
        // task then receives the barriers that PrepareTaskImages queues.
        auto task = std::make_unique<RenderTask>(m_services, record, allocator, frameData);
        if(!PrepareTaskImages(record, *task))
        {
            return FailExecution();
        }
        const PassInfoGfx* graphics = std::get_if<PassInfoGfx>(&record);
        // Only graphics passes with attachments get a framebuffer; other passes record without
        // one.
        if(graphics != nullptr && !graphics->outputAttachments.empty())
        {
            task->SetFramebuffer(BuildFramebufferDescription(*graphics));
        }
        if(timed)
        {
            // The task gets its own two CPU slots and query indices 2p and 2p+1; the pool pointer
            // is null when the family has no timestamps.
            task->EnableTimestamps(std::span<uint64_t, 2>(m_cpuTimePairs.data() + position * 2, 2), m_queryPool.get(),
                                   uint32_t(position * 2));
        }
        // Passes marked for early transitions or for synchronous recording are never recorded
        // asynchronously, whatever the setting.
        const bool debugged =
            graphics != nullptr && (m_dumpSettings.passesWithEarlyTransitions.contains(graphics->pass) ||
                                    m_dumpSettings.passesRecordedSynchronously.contains(graphics->pass));
        m_taskQueue.Enqueue(std::move(task), m_dumpSettings.recordAsynchronously && !debugged);
        if(m_dumpSettings.imageFolder)
        {
            // With image dumping on, the queue is drained after every pass, before that pass's
            // images are dumped.
            if(!m_taskQueue.Drain(true))
            {
                return FailExecution();
            }
            DumpPassImages(record);
        }
    }
    // All queued tasks are drained before the outputs are finalized, and any failure abandons the
    // frame.
    if(!m_taskQueue.Drain(false) || !SubmitOutputs())
    {
        return FailExecution();
    }

    if(m_dumpSettings.graphFile)
    {
        std::vector<PassTiming> timings;
        if(m_queryPool)
        {
            // Reading GPU timings needs the finished frame, so this waits and drops the fence; the
            // next frame needs a new Compile either way.
            FinishFence();
            timings = GetPassTimings();
        }
        WriteGraphDump(*m_dumpSettings.graphFile, timings);
    }
    return true;
}

bool FrameGraph::PrepareTaskImages(PassRecord& record, RenderTask& task)
{
    // The pass's outputs are handled in order. Each graph image is created on first use, and a
    // barrier is queued on the task whenever the tracked layout differs from the one the pass
    // wants.
    PassInfo& pass = GetPassInfo(record);
    const PassInfoGfx* graphics = std::get_if<PassInfoGfx>(&record);
    for(const PassInfo::OutputAttachment& attachment : pass.outputAttachments)
    {
        ImageEntry* entry = m_images.Find(attachment.image);
        if(entry == nullptr)
        {
            LogError("FrameGraph execution failed, an output attachment is missing.");
            return false;
        }
        if(GraphImage* image = std::get_if<GraphImage>(&entry->kind); image != nullptr && !image->handle.IsValid())
        {
            image->handle = m_services.imageManager->CreateImage(image->format);
            // A new image's contents are undefined, so its tracked layout restarts at eUndefined
            // before the comparison below.
            entry->currentLayout = vk::ImageLayout::eUndefined;
            if(!image->handle.IsValid())
            {
                LogError("FrameGraph failed ensuring output attachment status. Failed creating new image.");
                return false;
            }
            image->image = m_services.imageManager->GetImage(image->handle);
        }
        const VulkanImage* vulkanImage = GetVulkanImage(*entry);
        if(vulkanImage == nullptr)
        {
            LogError("FrameGraph failed ensuring output attachment status, image is unknown.");
            return false;
        }
        if(entry->currentLayout != attachment.layout)
        {
            task.GetPendingImageBarriers().push_back(
                MakeImageBarrierForWriting(*vulkanImage, entry->currentLayout, attachment.layout, attachment.stageMask,
                                           GetAttachmentAccess(record, attachment.image)));
            // Updated at once, so the next pass compares against the layout this pass leaves.
            entry->currentLayout = attachment.layout;
        }
    }
    // Early transitions are submitted separately now instead of being recorded by the task.
    if(graphics != nullptr && m_dumpSettings.passesWithEarlyTransitions.contains(graphics->pass))
    {
        return SubmitEarlyTransitions(task);
    }
    return true;
}

ImageAccess FrameGraph::GetAttachmentAccess(const PassRecord& record, const ImageID& image)
{
    const PassInfoGfx* graphics = std::get_if<PassInfoGfx>(&record);
    // A graphics pass that does not clear the image loads it and is marked read-only for the
    // barrier; a clearing pass and every non-graphics pass write.
    return graphics != nullptr && !graphics->IsCleared(image) ? ImageAccess::ReadOnly : ImageAccess::Write;
}

bool FrameGraph::SubmitEarlyTransitions(RenderTask& task)
{
    // Earlier passes' work is drained first, so these transitions follow it.
    if(!m_taskQueue.Drain(false))
    {
        return false;
    }
    VulkanCommandBuffer* commandBuffer = m_frameContext->GetTransientAllocator().AllocateGraphicsCommandBuffer();
    if(commandBuffer == nullptr)
    {
        LogError("FrameGraph compilation failed, failed reserving early transition command buffer.");
        return false;
    }
    // The command buffer logs a failed begin or end; an unbegun or unended one is never submitted.
    if(!commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        return false;
    }
    RecordImageBarriers(*commandBuffer, task.GetPendingImageBarriers());
    // Cleared so the task does not record the same barriers again.
    task.GetPendingImageBarriers().clear();
    if(!commandBuffer->End())
    {
        return false;
    }
    VulkanQueue& queue = m_taskQueue.GetGraphicsQueue();
    // SubmitBatched followed by Flush sends the transitions right away instead of leaving them in
    // the batch.
    return queue.SubmitBatched(VulkanSubmitInfo(commandBuffer)) && queue.Flush();
}

const VulkanImage* FrameGraph::GetVulkanImage(const ImageEntry& entry) const
{
    // For a graph image this is the pointer set when PrepareTaskImages created it.
    if(const GraphImage* image = std::get_if<GraphImage>(&entry.kind))
    {
        return image->image;
    }
    return std::get<ExternalOutput>(entry.kind).image;
}

FramebufferLayout FrameGraph::BuildFramebufferDescription(std::span<const FramebufferAttachment> attachments)
{
    FramebufferLayout layout;
    // Always single-sampled.
    layout.samples = VK_SAMPLE_COUNT_1_BIT;
    layout.renderPassLayout.numMultiSamples = VK_SAMPLE_COUNT_1_BIT;
    if(attachments.empty())
    {
        return layout;
    }
    // The framebuffer takes its size and layer count from the first attachment.
    layout.width = attachments.front().width;
    layout.height = attachments.front().height;
    layout.layers = attachments.front().layers;
    for(const FramebufferAttachment& attachment : attachments)
    {
        // Cleared attachments use eClear; every other attachment uses eLoad, so earlier passes'
        // contents survive.
        const AttachmentLayout attachmentLayout{attachment.format, attachment.layout,
                                                attachment.cleared ? vk::AttachmentLoadOp::eClear
                                                                   : vk::AttachmentLoadOp::eLoad};
        if(IsDepthStencilFormat(attachment.format))
        {
            // There is one depth-stencil slot; a later depth attachment replaces an earlier one.
            layout.renderPassLayout.depthStencilAttachment = attachmentLayout;
            layout.depthStencilView = attachment.view;
        }
        else if(layout.colorViewCount < FramebufferLayout::kMaxColorViews)
        {
            // The builder refuses a seventeenth colour attachment, so none is dropped here.
            layout.renderPassLayout.colorAttachments.push_back(attachmentLayout);
            layout.colorViews[layout.colorViewCount++] = attachment.view;
        }
    }
    return layout;
}

FramebufferLayout FrameGraph::BuildFramebufferDescription(const PassInfoGfx& pass) const
{
    std::vector<FramebufferAttachment> attachments;
    attachments.reserve(pass.outputAttachments.size());
    for(const PassInfo::OutputAttachment& attachment : pass.outputAttachments)
    {
        // Every attachment has been prepared, so its entry and image exist.
        const VulkanImage& image = *GetVulkanImage(*m_images.Find(attachment.image));
        // The pass's mip level chooses both the view and the extent of each attachment.
        const uint32_t mipLevel = uint32_t(pass.mipLevel);
        FramebufferAttachment described;
        described.format = image.GetFormat().format;
        described.layout = attachment.layout;
        described.cleared = pass.IsCleared(attachment.image);
        // A level past the image's views gives a null view instead of an out-of-range lookup.
        described.view = mipLevel < image.GetMipViewCount() ? image.GetMipView(mipLevel) : VK_NULL_HANDLE;
        const vk::Extent3D extent = image.GetMipExtent(mipLevel);
        described.width = extent.width;
        described.height = extent.height;
        // Every array layer of the image is attached.
        described.layers = image.GetArrayLayerCount();
        attachments.push_back(described);
    }
    return BuildFramebufferDescription(attachments);
}

bool FrameGraph::SubmitOutputs()
{
    // Collects every external output with its tracked and final layouts. OutputFinalization then
    // plans the clears, transitions and cross-family hand-off, and the graphics part goes into one
    // last command buffer. Tracked layouts change only after every submission succeeded.
    std::vector<OutputFinalization::Output> outputs;
    std::vector<ImageEntry*> entries;
    outputs.reserve(m_externalOutputCount);
    entries.reserve(m_externalOutputCount);
    // Outputs and entries are filled in step, so layoutsAfter[i] belongs to entries[i].
    for(SlotTable<ImageEntry, ImageID>::Value& value : m_images)
    {
        ImageEntry& entry = *value.object;
        const ExternalOutput* output = std::get_if<ExternalOutput>(&entry.kind);
        if(output == nullptr)
        {
            continue;
        }
        outputs.push_back({output->image->GetImage(), output->image->GetFormat().format, entry.currentLayout,
                           output->finalLayout, uint32_t(output->family),
                           output->ready != nullptr ? output->ready->GetHandle() : VK_NULL_HANDLE,
                           output->releaseAcquire ? output->releaseAcquire->GetHandle() : VK_NULL_HANDLE});
        entries.push_back(&entry);
    }
    const OutputFinalization plan = OutputFinalization::Plan(outputs, m_graphicsFamily->GetFamilyIndex());

    // The final command buffer; its submission flushes the batch of pass submissions first, so it follows them all.
    TransientAllocator& allocator = m_frameContext->GetTransientAllocator();
    VulkanCommandBuffer* commandBuffer = allocator.AllocateGraphicsCommandBuffer();
    if(commandBuffer == nullptr)
    {
        LogError("FrameGraph execution failed, no command buffer for the final output transitions.");
        return false;
    }
    if(!commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        return false;
    }
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    for(const OutputFinalization::GraphicsCommands& commands : plan.graphicsCommands)
    {
        if(commands.clearBarrier)
        {
            // Moves the image to the transfer-destination layout the clear below expects; all mips
            // and layers are then cleared to zero.
            RecordImageBarriers(*commandBuffer, std::span(&*commands.clearBarrier, 1));
            const VkImageSubresourceRange range{VkImageAspectFlags(commands.aspect), 0, VK_REMAINING_MIP_LEVELS, 0,
                                                VK_REMAINING_ARRAY_LAYERS};
            // The plan's aspect chooses between a colour clear and a depth-stencil clear.
            if(commands.aspect & vk::ImageAspectFlagBits::eColor)
            {
                const VkClearColorValue zero{};
                dispatch.vkCmdClearColorImage(commandBuffer->GetHandle(), commands.image,
                                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
            }
            else
            {
                const VkClearDepthStencilValue zero{};
                dispatch.vkCmdClearDepthStencilImage(commandBuffer->GetHandle(), commands.image,
                                                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
            }
        }
        if(commands.transition)
        {
            RecordImageBarriers(*commandBuffer, std::span(&*commands.transition, 1));
        }
    }
    if(!commandBuffer->End())
    {
        return false;
    }
    VulkanSubmitInfo graphicsSubmission(commandBuffer);
    for(VkSemaphore semaphore : plan.graphicsSignals)
    {
        graphicsSubmission.AddSignalSemaphore(semaphore);
    }
    // The fence goes on the frame's last submission: the graphics one only when no transfer
    // submission follows.
    if(!plan.NeedsTransferSubmission())
    {
        graphicsSubmission.fence = m_fence.get();
    }
    if(!m_taskQueue.GetGraphicsQueue().Submit(std::move(graphicsSubmission)))
    {
        return false;
    }

    if(plan.NeedsTransferSubmission())
    {
        VulkanCommandBuffer* transferBuffer = allocator.AllocateTransferCommandBuffer();
        if(transferBuffer == nullptr)
        {
            LogError("FrameGraph execution failed, no command buffer for the transfer of outputs.");
            return false;
        }
        if(!transferBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
        {
            return false;
        }
        RecordImageBarriers(*transferBuffer, plan.transferTransitions);
        if(!transferBuffer->End())
        {
            return false;
        }
        VulkanSubmitInfo transferSubmission(transferBuffer);
        for(VkSemaphore semaphore : plan.transferWaits)
        {
            transferSubmission.AddWaitSemaphore(semaphore, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
        }
        for(VkSemaphore semaphore : plan.transferSignals)
        {
            transferSubmission.AddSignalSemaphore(semaphore);
        }
        // Here the transfer submission is the last one, so it carries the fence.
        transferSubmission.fence = m_fence.get();
        if(!m_transferFamily->GetQueue(0).Submit(std::move(transferSubmission)))
        {
            return false;
        }
    }
    // Set only once the fence-carrying submission went out, so FinishFence knows it has something
    // to wait for.
    m_fenceSubmitted = true;

    for(size_t index = 0; index < entries.size(); ++index)
    {
        // The plan's layouts become the starting layouts that the next frame's barriers compare
        // against.
        entries[index]->currentLayout = plan.layoutsAfter[index];
    }
    return true;
}

bool FrameGraph::FailExecution()
{
    // Whatever reached the queue must be done before the frame context reuses its command buffers; the tasks still
    // queued belong to the abandoned frame and are never submitted.
    m_taskQueue.Discard();
    (void)m_taskQueue.GetGraphicsQueue().Flush();
    (void)m_device->WaitIdle();
    // Dropping the fence makes Execute refuse to run again until the next Compile.
    m_fence.reset();
    m_fenceSubmitted = false;
    return false;
}

void FrameGraph::FinishFence()
{
    // A fence that was never submitted is dropped without a wait, since nothing would signal it.
    if(m_fence && m_fenceSubmitted)
    {
        // A failed wait is logged by the fence; the frame's objects are released anyway.
        (void)m_fence->Wait();
    }
    m_fence.reset();
    m_fenceSubmitted = false;
}

void FrameGraph::WaitForCompletion()
{
    FinishFence();
    // Clears the images first, then the passes; the pass records go before the adopted passes they
    // point to are deleted.
    m_images.Clear();
    m_externalOutputCount = 0;
    m_outputScales.clear();
    m_cpuTimePairs.clear();
    m_queryPool.reset();
    m_passes.clear();
    m_adoptedPasses.clear();
    // Dump settings reset too, so each frame must set them again.
    m_dumpSettings = FrameGraphDumpSettings();
}

std::vector<PassTiming> FrameGraph::GetPassTimings() const
{
    std::vector<PassTiming> timings;
    // Empty when timing was off, the pass count changed since Compile, or the queries cannot be
    // read.
    if(!m_queryPool || m_cpuTimePairs.size() != m_passes.size() * 2)
    {
        return timings;
    }
    std::vector<uint64_t> timestamps(m_passes.size() * 2);
    if(!m_queryPool->GetTimestamps(timestamps))
    {
        return timings;
    }
    timings.reserve(m_passes.size());
    for(size_t position = 0; position < m_passes.size(); ++position)
    {
        const PassInfo& pass = GetPassInfo(m_passes[position]);
        // CPU record time and GPU time per pass, from slots 2p and 2p+1. A CPU pair of 100 and 350
        // gives 250; the GPU value is in raw timestamp units.
        timings.push_back({pass.label, pass.setupTime, m_cpuTimePairs[position * 2 + 1] - m_cpuTimePairs[position * 2],
                           timestamps[position * 2 + 1] - timestamps[position * 2]});
    }
    return timings;
}

String FrameGraph::GetDumpImageName(const ImageID& id, const Handle* image)
{
    if(!id.IsEmpty())
    {
        // Slot index and generation: index 3 with generation 1 gives "3_1".
        return ToString(id.index) + "_" + ToString(id.generation);
    }
    // Without an ID the handle's ID is used, or an empty string when there is no handle.
    return image != nullptr ? ToString(image->GetID()) : String();
}

bool FrameGraph::HoldsImage(const ImageHandle& handle) const
{
    // An output may be an image of the image manager too (an offscreen output's is), so outputs compare images.
    const VulkanImage* image = m_services.imageManager->GetImage(handle);
    for(const ImageTable::Value& value : m_images)
    {
        const ImageEntry& entry = *value.object;
        const GraphImage* graphImage = std::get_if<GraphImage>(&entry.kind);
        // Graph images compare handle IDs, and only for a valid handle; outputs compare the image
        // looked up from the handle.
        if(graphImage != nullptr ? handle.IsValid() && graphImage->handle.GetID() == handle.GetID()
                                 : image != nullptr && std::get<ExternalOutput>(entry.kind).image == image)
        {
            return true;
        }
    }
    return false;
}

void FrameGraph::WriteGraphDump(const String& graphFile, std::span<const PassTiming> timings) const
{
    FrameGraphDump(*this).Write(File(graphFile), timings);
}

void FrameGraph::DumpPassImages(const PassRecord& record) const
{
    // Called only when Execute found an image folder set, which GetImageFolder relies on here.
    FrameGraphImageDump(*this).DumpPass(record, *m_dumpSettings.GetImageFolder());
}

} // namespace orle
