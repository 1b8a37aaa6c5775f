#pragma once

#include "Core/SlotTable.h"
#include "Engine/EngineFrameGraph.h"
#include "Engine/FrameGraphImageID.h"
#include "Engine/ResourceHandles.h"
#include "FrameGraph/EngineServices.h"
#include "FrameGraph/FrameGraphDumpSettings.h"
#include "FrameGraph/FrameGraphImageIDHash.h"
#include "FrameGraph/PassRecord.h"
#include "FrameGraph/PassTiming.h"
#include "FrameGraph/RenderTaskQueue.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/LayoutTransitions.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

namespace orle
{

class FrameContext;
class GfxTaskProcessor;
class GraphicsEngine;
class RenderPass;
class RenderTask;
class VulkanDevice;
class VulkanFence;
class VulkanImage;
class VulkanQueryPool;
class VulkanQueueFamily;
class VulkanSemaphore;

// One frame's work in one of the engine's frame contexts: the images the frame renders into (the external outputs
// the engine registers and images the passes create), the passes added for the frame and the fence that tells the
// engine when the GPU has finished it. Per frame the engine calls WaitForCompletion (waits for the context's previous
// frame and empties the graph), RegisterExternalOutput per output, lets the render strategy add passes (AddPass,
// FrameGraphBuilder::AddPass) and change the dump settings, then Compile and, when that succeeded, Execute.
//
// Compile culls the graphics passes that reach no external output (while the dump settings say so), gives each pass
// the scale of the output it reaches and makes the frame's fence. Execute turns every pass into a RenderTask:
// images are created and transitioned on the render thread in pass order, the tasks record and the task queue
// submits in pass order, batched; a final graphics command buffer then brings every output into the layout its
// consumer expects (clearing the outputs no pass touched), signals the outputs' semaphores and the fence, and hands
// outputs of the transfer family over in a transfer submission (OutputFinalization). When the dump settings ask for
// it, Execute copies each pass's images into files after the pass (FrameGraphImageDump) and writes a GraphViz drawing
// of the frame at its end (FrameGraphDump).
//
// Images are kept in a slot table: an identifier is {index, generation}, indices are handed out in registration
// order from 0 and the table is emptied every frame, so every identifier of a frame has generation 1 and names
// nothing after the frame's WaitForCompletion (unless the same pair is issued again).
//
// Owns its images' entries (graph images' handles, the transfer outputs' release-acquire semaphores), the pass
// records, the passes it adopted, the fence, the query pool and the task queue; points to the device, the frame
// context, the engine's managers and the task processor, which outlive it. Used by the render thread only; render
// tasks may run on the task processor's threads during Execute and touch only their own pass record and CPU-time
// pair.
class FrameGraph final : public EngineFrameGraph
{
public:
    using ImageID = FrameGraphImageID;
    using PassRecord = FrameGraphPassRecord;

    // An image the graph creates from its format when the first pass that writes it executes.
    struct GraphImage
    {
        ImageFormat format;
        ImageHandle handle;
        const VulkanImage* image = nullptr; // the image manager's, while the handle is held
    };

    // An image owned outside the graph that the frame renders into.
    struct ExternalOutput
    {
        const VulkanImage* image = nullptr; // not owned
        VulkanSemaphore* ready = nullptr;   // not owned; may be null
        vk::ImageLayout finalLayout = vk::ImageLayout::eUndefined;
        uint64_t family = 0;                             // the queue family that uses the output afterwards
        std::unique_ptr<VulkanSemaphore> releaseAcquire; // only for an output of the transfer family
    };

    // One entry of the image table: either kind, with the layout the graph last moved the image into.
    struct ImageEntry
    {
        std::variant<GraphImage, ExternalOutput> kind;
        vk::ImageLayout currentLayout = vk::ImageLayout::eUndefined;
    };

    using ImageTable = SlotTable<ImageEntry, ImageID>;

    // What a framebuffer description needs of one attachment of a pass.
    struct FramebufferAttachment
    {
        vk::Format format = vk::Format::eUndefined;
        vk::ImageLayout layout = vk::ImageLayout::eUndefined;
        bool cleared = false;
        VkImageView view = VK_NULL_HANDLE; // at the pass's mip level; null when the image has fewer levels
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t layers = 1;
    };

    // Makes no Vulkan object. The device must have a graphics queue family.
    FrameGraph(VulkanDevice& device, FrameContext& frameContext, const EngineServices& services,
               GfxTaskProcessor& taskProcessor);
    // Waits for a frame still in flight, then releases everything.
    ~FrameGraph() override;

    FrameGraph(const FrameGraph&) = delete;
    FrameGraph& operator=(const FrameGraph&) = delete;

    // The engine's factory (EngineComponentFactories::createFrameGraph): a graph over the engine's managers; null
    // after a logged error when the device has no graphics queue family. An engine whose pipeline manager is not the
    // pipeline layer's gets a graph all the same, after the error "orle::FrameGraph::CreateForEngine: The pipeline
    // manager is not a PipelineManager, passes will record no drawing.": each graphics pass then fails its render
    // task, which has no render pass to record into, and no frame is counted.
    [[nodiscard]] static std::unique_ptr<EngineFrameGraph> CreateForEngine(VulkanDevice& device,
                                                                           FrameContext& frameContext,
                                                                           GraphicsEngine& engine,
                                                                           GfxTaskProcessor& taskProcessor);

    // Refuses, with one error each, an image that is not 2D, 2D array, cube map or cube map array, a final layout
    // other than undefined, shader read-only, transfer source or present source, a family other than the graphics
    // and the transfer family, and a transfer output whose release-acquire semaphore cannot be made.
    [[nodiscard]] ImageID RegisterExternalOutput(const VulkanImage& image, VulkanSemaphore* outputReady,
                                                 vk::ImageLayout finalLayout, uint64_t presentFamily,
                                                 float scale) override;
    // A graph image made from `format` when a pass first writes it; the empty identifier after a logged refusal
    // (a type as above, or a format without pixels).
    [[nodiscard]] ImageID RegisterImage(const ImageFormat& format);
    // The format of a graph image, or of an external output's image; none after a warning for an identifier the
    // table does not hold.
    [[nodiscard]] std::optional<ImageFormat> GetImageFormat(const ImageID& id) const;

    // Runs the pass's Setup with a PassBuilder, timing it, and appends its graphics record. The first attachment's
    // identifier, or the empty identifier when the pass declared none.
    ImageID AddPass(RenderPass& pass) override;
    // Keeps the pass until the frame's WaitForCompletion, then AddPass.
    ImageID AdoptPass(RenderPass* pass, PassDeleter deleter) override;

    // False after "FrameGraph compilation failed, no outputs have been registered." or when the fence cannot be
    // made. Otherwise culls, sets the scales, deletes the dump's image folder and, with timestamps, prepares the CPU
    // time pairs and a query pool of two queries per pass.
    [[nodiscard]] bool Compile() override;
    // True once the frame's work has been submitted with its fence. False after any failure, when the queued work
    // has been flushed, the device waited for and the fence destroyed.
    [[nodiscard]] bool Execute() override;
    // Waits for the fence of a submitted frame (never for one that no submission carries), then empties the graph:
    // images, scales, timings, pass records (releasing what they referenced), adopted passes, and puts the dump
    // settings back to their defaults.
    void WaitForCompletion() override;

    // Per pass: label, set-up time, CPU time and GPU time (which waits for the results). Empty without the query
    // pool, which lives from Compile (with timestamps on) to WaitForCompletion.
    [[nodiscard]] std::vector<PassTiming> GetPassTimings() const;

    [[nodiscard]] const FrameGraphDumpSettings& GetDumpSettings() const { return m_dumpSettings; }
    void SetDumpSettings(const FrameGraphDumpSettings& settings) { m_dumpSettings = settings; }

    [[nodiscard]] VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] FrameContext& GetFrameContext() const { return *m_frameContext; }
    [[nodiscard]] const EngineServices& GetServices() const { return m_services; }
    [[nodiscard]] const std::vector<PassRecord>& GetPasses() const { return m_passes; }
    // The entry of an identifier; null when the table does not hold it.
    [[nodiscard]] const ImageEntry* FindImage(const ImageID& id) const { return m_images.Find(id); }
    [[nodiscard]] size_t GetImageCount() const { return m_images.GetSize(); }
    // The entries in registration order, with their identifiers (ImageTable::GetKey).
    [[nodiscard]] const ImageTable& GetImageTable() const { return m_images; }
    // The image an entry renders into: the registered image of an external output, the image manager's image of a
    // graph image once a pass has written it (null before).
    [[nodiscard]] const VulkanImage* GetVulkanImage(const ImageEntry& entry) const;
    // Whether an image of the image manager is one of the frame's images: a graph image holding the handle, or the
    // image of an external output.
    [[nodiscard]] bool HoldsImage(const ImageHandle& handle) const;
    // The scale Compile hands passes that render into the output; none for an identifier that is no output.
    [[nodiscard]] std::optional<float> GetOutputScale(const ImageID& id) const;
    [[nodiscard]] const VulkanQueryPool* GetQueryPool() const { return m_queryPool.get(); }
    [[nodiscard]] bool HasFence() const { return m_fence != nullptr; }

    [[nodiscard]] static uint64_t HashImageID(const ImageID& id) { return FrameGraphImageIDHash::Hash(id); }
    // The name of an image in the graph dump and in the names of its image dump files: "<index>_<generation>" for an
    // identifier of the image table, otherwise the decimal handle id of `image`, an image of the image manager that
    // the table does not hold (the empty text when neither is given).
    [[nodiscard]] static String GetDumpImageName(const ImageID& id, const Handle* image = nullptr);
    // D16Unorm, D32Sfloat, D16UnormS8Uint, D24UnormS8Uint and D32SfloatS8Uint (124, 126, 128, 129, 130).
    [[nodiscard]] static bool IsDepthStencilFormat(vk::Format format);
    // How a pass's barrier into an attachment's layout makes the image available: a graphics pass that does not
    // clear the attachment reads (loads) its old contents, any other use only writes it.
    [[nodiscard]] static ImageAccess GetAttachmentAccess(const PassRecord& record, const ImageID& image);
    // The framebuffer of a pass from its attachments in declaration order: extent and layers of the first; each
    // attachment a colour one, or the depth-stencil one when its format is a depth-stencil format (the last such
    // wins), loaded or cleared as `cleared` says and left in its layout; single-sampled, no resolve views.
    [[nodiscard]] static FramebufferLayout
    BuildFramebufferDescription(std::span<const FramebufferAttachment> attachments);

private:
    // Creates the pass's graph images, appends the layout transitions of its attachments to the task and records
    // the transitions of a pass with early transitions on their own; false after a logged failure.
    [[nodiscard]] bool PrepareTaskImages(PassRecord& record, RenderTask& task);
    [[nodiscard]] bool SubmitEarlyTransitions(RenderTask& task);
    [[nodiscard]] FramebufferLayout BuildFramebufferDescription(const PassInfoGfx& pass) const;
    // The final graphics submission and, when needed, the transfer one; false after a logged failure.
    [[nodiscard]] bool SubmitOutputs();
    [[nodiscard]] bool FailExecution();
    // Waits for the fence when a submission carries it, then destroys it.
    void FinishFence();
    // The GraphViz dump of the executed frame into the settings' graph file (FrameGraphDump), with the timings of a
    // timed frame (empty otherwise).
    void WriteGraphDump(const String& graphFile, std::span<const PassTiming> timings) const;
    // The images a pass used and wrote, copied into the settings' image folder once its work has been submitted
    // (FrameGraphImageDump).
    void DumpPassImages(const PassRecord& record) const;

    VulkanDevice* m_device;              // not owned
    FrameContext* m_frameContext;        // not owned
    EngineServices m_services;           // copies of the pointers
    VulkanQueueFamily* m_graphicsFamily; // not owned
    VulkanQueueFamily* m_transferFamily; // not owned; may be the graphics family or null
    FrameGraphDumpSettings m_dumpSettings;
    SlotTable<ImageEntry, ImageID> m_images;
    size_t m_externalOutputCount = 0;
    std::unordered_map<ImageID, float, FrameGraphImageIDHash> m_outputScales;
    std::vector<uint64_t> m_cpuTimePairs;
    std::unique_ptr<VulkanQueryPool> m_queryPool;
    std::vector<PassRecord> m_passes;
    std::vector<std::unique_ptr<RenderPass, PassDeleter>> m_adoptedPasses;
    std::unique_ptr<VulkanFence> m_fence;
    // Whether a submission that reached the driver carries the fence; only such a fence is ever waited for.
    bool m_fenceSubmitted = false;
    RenderTaskQueue m_taskQueue;
};

} // namespace orle
