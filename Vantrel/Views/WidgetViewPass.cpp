/*
 * Adds one render pass per frame that draws a WidgetView into the output chosen by SetOutput.
 * AddToFrame finds the output's entry in the frame's OutputSetup, sizes the view and registers the
 * pass. The frame graph then calls Setup, which declares the colour target and a depth-stencil
 * image, and Render, which hands over to the view. The output ID is the only state shared with
 * another thread and is copied under a spin lock. The depth format is cached per colour format, so
 * a failing choice is logged once.
 */
#include "Views/WidgetViewPass.h"

#include "Core/Logger.h"
#include "Engine/FrameData.h"
#include "Engine/FrameGraphBuilder.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PassBuilder.h"
#include "Views/WidgetView.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <algorithm>

namespace orle
{

void WidgetViewPass::SetOutput(const GfxOutputID& output)
{
    // Spins until it swaps 0 for 1; acquire here pairs with the release store below, so the copy
    // of m_output is ordered between the GUI and render threads.
    while(m_lock.exchange(1, std::memory_order_acquire) != 0)
    {
        // Held for a 16-byte copy only.
    }
    m_output = output;
    m_lock.store(0, std::memory_order_release);
}

GfxOutputID WidgetViewPass::GetOutput() const
{
    while(m_lock.exchange(1, std::memory_order_acquire) != 0)
    {
    }
    const GfxOutputID output = m_output;
    m_lock.store(0, std::memory_order_release);
    return output;
}

bool WidgetViewPass::AddToFrame(FrameGraphBuilder& builder, FrameData& frameData, WidgetView& view)
{
    const OutputSetup::Entry* entry = FindOutput(frameData);
    if(entry == nullptr)
    {
        return false;
    }
    view.SetSize(int32_t(entry->width), int32_t(entry->height));
    // Kept so that Setup and Render, which the frame graph calls later for this frame, reach the
    // same view.
    m_view = &view;
    (void)builder.AddPass(*this);
    return true;
}

void WidgetViewPass::Setup(PassBuilder& builder, FrameData& frameData)
{
    const OutputSetup::Entry* entry = FindOutput(frameData);
    // m_view stays null until AddToFrame first succeeds; the entry is looked up again because
    // Setup reads the frame it is given.
    if(entry == nullptr || m_view == nullptr)
    {
        return;
    }
    const std::optional<ImageFormat> colourFormat = builder.GetFrameGraph().GetImageFormat(entry->image);
    if(!colourFormat)
    {
        return;
    }
    const std::optional<ImageFormat> depthFormat = ChooseDepthFormat(builder, *colourFormat);
    if(!depthFormat)
    {
        return;
    }
    const WidgetView::Colour& clear = m_view->GetClearColour();
    if(!builder.UseOutputImage(entry->image, vk::ClearValue(vk::ClearColorValue(clear[0], clear[1], clear[2], 1.0f)),
                               vk::PipelineStageFlagBits2::eColorAttachmentOutput))
    {
        return;
    }
    // A format that IsDepthFormat rejects is attached as a colour image, with the colour-output
    // stage and layout.
    const bool depth = IsDepthFormat(depthFormat->format);
    (void)builder.CreateOutputImage(
        *depthFormat, vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)),
        depth ? vk::PipelineStageFlagBits2::eLateFragmentTests : vk::PipelineStageFlagBits2::eColorAttachmentOutput,
        depth ? vk::ImageLayout::eDepthStencilAttachmentOptimal : vk::ImageLayout::eColorAttachmentOptimal);
}

void WidgetViewPass::Render(PassProcessorGfx& processor, FrameData& frameData)
{
    if(m_view != nullptr)
    {
        m_view->Render(processor, frameData);
    }
}

const OutputSetup::Entry* WidgetViewPass::FindOutput(const FrameData& frameData) const
{
    const OutputSetup* outputs = frameData.Get<OutputSetup>();
    if(outputs == nullptr)
    {
        return nullptr;
    }
    const GfxOutputID output = GetOutput();
    // Clamps count to kMaxOutputs, so an oversized count never reads past the entries array; the
    // first entry with a matching ID wins and later duplicates are ignored.
    const uint64_t count = std::min<uint64_t>(outputs->count, OutputSetup::kMaxOutputs);
    for(uint64_t index = 0; index < count; ++index)
    {
        if(outputs->entries[index].output == output)
        {
            return &outputs->entries[index];
        }
    }
    return nullptr;
}

std::optional<ImageFormat> WidgetViewPass::ChooseDepthFormat(PassBuilder& builder, const ImageFormat& colourFormat)
{
    // Same colour format as last time: returns the cached result, a cached failure included, so
    // the error is not logged again every frame.
    if(m_lastColourFormat == colourFormat)
    {
        return m_lastDepthFormat;
    }
    const ImageFormat depthFormat =
        m_depthFormatChooser
            ? m_depthFormatChooser(colourFormat)
            : builder.GetFrameGraph().GetDevice().GetPhysicalDevice().ChooseDepthStencilFormat(colourFormat);
    // Recorded before validation, so that a failure is cached as well.
    m_lastColourFormat = colourFormat;
    // Rejects a format with zero memory size, or one whose width, height or layers differ from the
    // colour image's; for example, a 1920 by 1080 colour target needs a 1920 by 1080 depth image.
    if(depthFormat.GetMemorySize(true, false) == 0 || depthFormat.width != colourFormat.width ||
       depthFormat.height != colourFormat.height || depthFormat.layers != colourFormat.layers)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::WidgetViewPass::Setup: no depth-stencil format matches ",
                                  colourFormat.ToString(), "; the view is not drawn");
        m_lastDepthFormat.reset();
    }
    else
    {
        m_lastDepthFormat = depthFormat;
    }
    return m_lastDepthFormat;
}

} // namespace orle
