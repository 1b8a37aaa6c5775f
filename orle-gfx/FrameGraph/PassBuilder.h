#pragma once

#include "Engine/FrameGraphImageID.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanHpp.h"

#include <optional>

namespace orle
{

class FrameGraph;
class PassInfo;
class PassInfoGfx;
class TransientAllocator;

// What a pass declares its output attachments through while its Setup runs: the frame context's transient
// allocator, the frame graph it is being added to (for FrameGraph::GetImageFormat and the device) and the record
// being filled. Attachments are declared in the order the pass renders into them; all attachments of a pass share
// one extent (width, height, layer count).
//
// A declaration that breaks the builder's rules (an empty or unknown identifier, a format without pixels, an extent
// other than the pass's first attachment's, a seventeenth colour attachment) is a bug of the pass: it is refused
// with a logged error and the pass's set-up goes on without it.
//
// A value on the frame graph's stack for one Setup call; points to everything listed (not owned). Render thread.
class PassBuilder
{
public:
    // The most colour attachments a pass may declare (the framebuffer's colour views).
    static constexpr size_t kMaxColourAttachments = 16;

    PassBuilder(TransientAllocator& transientAllocator, FrameGraph& frameGraph, PassInfoGfx& pass);

    PassBuilder(const PassBuilder&) = delete;
    PassBuilder& operator=(const PassBuilder&) = delete;

    // Registers a new image of the frame graph, made from `format` when the frame executes, and declares it as an
    // output attachment in `layout`, written at `stage`, cleared to `clear` when the pass begins. Its identifier;
    // the empty identifier after a refusal (the graph's registration error, or the builder's).
    [[nodiscard]] FrameGraphImageID CreateOutputImage(const ImageFormat& format, const vk::ClearValue& clear,
                                                      vk::PipelineStageFlags2 stage, vk::ImageLayout layout);
    // Declares an image the graph already knows (an external output or an image an earlier pass created) as an
    // output attachment in colour-attachment-optimal layout, written at `stage`; cleared to `clear` when given, else
    // drawn over. False after a logged refusal.
    bool UseOutputImage(const FrameGraphImageID& image, const std::optional<vk::ClearValue>& clear,
                        vk::PipelineStageFlags2 stage);

    [[nodiscard]] TransientAllocator& GetTransientAllocator() const { return *m_transientAllocator; }
    [[nodiscard]] FrameGraph& GetFrameGraph() const { return *m_frameGraph; }
    [[nodiscard]] PassInfo& GetPassInfo() const;
    [[nodiscard]] PassInfoGfx& GetPassInfoGfx() const { return *m_passGfx; }

private:
    // The rules every new attachment of `format` must meet; false after logging which one it breaks.
    [[nodiscard]] bool CheckNewAttachment(const ImageFormat& format) const;

    TransientAllocator* m_transientAllocator; // not owned
    FrameGraph* m_frameGraph;                 // not owned
    PassInfoGfx* m_passGfx;                   // not owned
};

} // namespace orle
