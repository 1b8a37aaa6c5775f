/*
 * Checks and records the output attachments one graphics pass declares. Both declaration paths run
 * CheckNewAttachment first, so a declaration it refuses changes neither the frame graph nor the
 * pass record. An accepted declaration appends to the record's attachment list and may add an
 * entry to its clear-value map.
 */
#include "FrameGraph/PassBuilder.h"

#include "Core/Logger.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PassInfoGfx.h"

#include <algorithm>

namespace orle
{

namespace
{

// Every refusal is logged at error level with this prefix, followed by the rule that was broken.
void LogRefusal(const char* reason)
{
    Logger::GetInstance().Log(LogLevel::ERRR, "PassBuilder refused the output attachment, ", reason);
}

} // namespace

PassBuilder::PassBuilder(TransientAllocator& transientAllocator, FrameGraph& frameGraph, PassInfoGfx& pass)
    : m_transientAllocator(&transientAllocator)
    , m_frameGraph(&frameGraph)
    , m_passGfx(&pass)
{
}

PassInfo& PassBuilder::GetPassInfo() const
{
    return *m_passGfx;
}

bool PassBuilder::CheckNewAttachment(const ImageFormat& format) const
{
    // Runs before any lookup in the graph. A format whose memory size comes out as zero is
    // refused.
    if(format.GetMemorySize(true, false) == 0)
    {
        LogRefusal("its format has no pixels.");
        return false;
    }
    const std::vector<PassInfo::OutputAttachment>& attachments = m_passGfx->outputAttachments;
    if(!attachments.empty())
    {
        // The extent is compared with the first attachment only, and the check is skipped when the
        // graph knows no format for that attachment. Example: a first attachment of 1920 x 1080 x
        // 1 refuses a new one of 960 x 540 x 1.
        const std::optional<ImageFormat> first = m_frameGraph->GetImageFormat(attachments.front().image);
        if(first && (first->width != format.width || first->height != format.height || first->layers != format.layers))
        {
            LogRefusal("all attachments of a pass must have the extent of its first.");
            return false;
        }
    }
    // Depth-stencil attachments are never counted against the limit.
    if(!FrameGraph::IsDepthStencilFormat(format.format))
    {
        const size_t colourAttachments =
            size_t(std::count_if(attachments.begin(), attachments.end(),
                                 [this](const PassInfo::OutputAttachment& attachment)
                                 {
                                     const std::optional<ImageFormat> known =
                                         m_frameGraph->GetImageFormat(attachment.image);
                                     return known && !FrameGraph::IsDepthStencilFormat(known->format);
                                 }));
        // With 16 colour attachments already declared, the new one would be the seventeenth.
        if(colourAttachments >= kMaxColourAttachments)
        {
            LogRefusal("a pass renders into at most 16 colour attachments.");
            return false;
        }
    }
    return true;
}

FrameGraphImageID PassBuilder::CreateOutputImage(const ImageFormat& format, const vk::ClearValue& clear,
                                                 vk::PipelineStageFlags2 stage, vk::ImageLayout layout)
{
    // The check runs before RegisterImage, so a refusal leaves no image registered.
    if(!CheckNewAttachment(format))
    {
        return {};
    }
    const FrameGraphImageID image = m_frameGraph->RegisterImage(format);
    if(image.IsEmpty())
    {
        return image;
    }
    m_passGfx->outputAttachments.push_back({image, VkPipelineStageFlags2(stage), layout});
    // Every created image gets a clear value, so the pass clears it when it begins.
    m_passGfx->clearValues.emplace(image, clear);
    return image;
}

bool PassBuilder::UseOutputImage(const FrameGraphImageID& image, const std::optional<vk::ClearValue>& clear,
                                 vk::PipelineStageFlags2 stage)
{
    if(image.IsEmpty())
    {
        LogRefusal("the image identifier is empty.");
        return false;
    }
    const std::optional<ImageFormat> format = m_frameGraph->GetImageFormat(image);
    if(!format)
    {
        // The graph has logged that it does not know the identifier.
        LogRefusal("the frame graph does not know the image.");
        return false;
    }
    if(!CheckNewAttachment(*format))
    {
        return false;
    }
    m_passGfx->outputAttachments.push_back(
        {image, VkPipelineStageFlags2(stage), vk::ImageLayout::eColorAttachmentOptimal});
    // Without a clear value the image gets no map entry, and the pass keeps its contents.
    if(clear)
    {
        // A second declaration of the same image keeps the first clear value.
        m_passGfx->clearValues.emplace(image, *clear);
    }
    return true;
}

} // namespace orle
