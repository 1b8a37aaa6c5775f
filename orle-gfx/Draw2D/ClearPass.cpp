/*
 * Declares the target image as the pass's only output attachment, with the colour as its clear
 * value. An output index is looked up in the frame's OutputSetup, while a graph image is used as
 * it is. Render records nothing.
 */
#include "Draw2D/ClearPass.h"

#include "Engine/FrameData.h"
#include "Engine/OutputSetup.h"
#include "FrameGraph/PassBuilder.h"

namespace orle
{

ClearPass::ClearPass(const Target& target, const Colour& clearColour)
    : m_target(target)
    , m_clearColour(clearColour)
{
}

void ClearPass::Setup(PassBuilder& builder, FrameData& frameData)
{
    FrameGraphImageID image;
    if(const uint64_t* outputIndex = std::get_if<uint64_t>(&m_target))
    {
        const OutputSetup* outputs = frameData.Get<OutputSetup>();
        if(outputs == nullptr || *outputIndex >= outputs->count || *outputIndex >= OutputSetup::kMaxOutputs)
        {
            return;
        }
        image = outputs->entries[*outputIndex].image;
    }
    else
    {
        image = std::get<FrameGraphImageID>(m_target);
    }
    const vk::ClearValue clear(
        vk::ClearColorValue(m_clearColour[0], m_clearColour[1], m_clearColour[2], m_clearColour[3]));
    (void)builder.UseOutputImage(image, clear, vk::PipelineStageFlagBits2::eColorAttachmentOutput);
}

} // namespace orle
