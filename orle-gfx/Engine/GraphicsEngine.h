#pragma once

#include "Core/String.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/EnginePipelineManager.h"
#include "Engine/EngineShaderManager.h"
#include "Engine/FrameContext.h"
#include "Engine/GarbageBinList.h"
#include "Engine/InlineGfxTaskProcessor.h"
#include "Engine/Outputs/GfxOutputID.h"
#include "Engine/Outputs/GfxOutputImage.h"
#include "Engine/ResourceHandles.h"
#include "Vulkan/VulkanDeviceID.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanInstanceRequirements.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace orle
{

class ApplicationInfo;
class BufferManager;
class GarbageBin;
class GfxOutputManager;
class ImageManager;
class RenderStrategy;
class SyncManager;
class TransferManager;
class VulkanDevice;

// The root of the rendering engine: the Vulkan instance, one opened GPU, the managers (sync, image, buffer,
// transfer, then the shader and pipeline managers of the layers above, made through the application's factories,
// and the output manager), three small utility images (transparent, opaque black, opaque white) and three frame
// contexts used in turn, so that up to three frames are in flight on the GPU.
//
// The render thread calls RenderFrame once per frame, between the output manager's AcquireOutputs and
// PresentOutputs; the frame contexts, the ring index and the frame-rate figures belong to that thread (and to the
// destructor, after the render thread has stopped). Other threads use the managers, each under its own locks;
// GetStatistics reads the frame rate without a lock. The garbage-bin list changes only while managers are made and
// destroyed, before the render thread starts and after it stopped.
//
// Owns everything listed; the application makes exactly one at start-up and destroys it at shutdown, on the GUI
// thread (the output manager's outputs require it).
class GraphicsEngine
{
public:
    static constexpr size_t kFrameContextCount = 3;
    static constexpr uint32_t kUtilityImageSize = 4;

    // Logs "Creating GraphicsEngine." and the whole Vulkan environment, opens the best GPU that meets the
    // requirements plus the engine's own, makes the managers and loads the utility images. Null after a logged
    // failure; whatever was made is destroyed again. `instanceOptions` lets tests hand in their own entry points.
    [[nodiscard]] static std::unique_ptr<GraphicsEngine> Create(const ApplicationInfo& application,
                                                                VulkanInstanceRequirements instanceRequirements,
                                                                VulkanDeviceRequirements deviceRequirements,
                                                                EngineComponentFactories factories,
                                                                const VulkanInstanceOptions& instanceOptions = {});

    // Ends the frames in flight and destroys everything in reverse order of creation (see the .cpp), logging
    // "Destroying GraphicsEngine." and "Successfully destroyed the GraphicsEngine.".
    ~GraphicsEngine();

    GraphicsEngine(const GraphicsEngine&) = delete;
    GraphicsEngine& operator=(const GraphicsEngine&) = delete;

    // What the engine itself needs of a GPU, added to the application's requirements before a device is chosen.
    static void AddDeviceRequirements(VulkanDeviceRequirements& requirements);

    // The frame step, render thread only. `outputs` and `ids` come from the output manager's AcquireOutputs, in
    // the same order; an id array shorter than the outputs gives the rest a zero id, and outputs beyond the output
    // setup's 51 entries are not registered. When `registered` is given (one entry per output), the entries of the
    // outputs the frame graph did not take (refused, or beyond the 51st) are set to 0. True when the frame graph was
    // compiled and executed; the caller hands the result and `registered` to PresentOutputs.
    [[nodiscard]] bool RenderFrame(RenderStrategy& strategy, std::span<const GfxOutputImage> outputs,
                                   std::span<const GfxOutputID> ids, std::span<uint8_t> registered = {});

    // Appends the engine text, the device text and the memory-types text to the strings given (null: skipped).
    void GetStatistics(String* engineText, String* deviceText, String* memoryTypesText);

    // Puts the bin at the front of the garbage-bin list (collected first); false when it is listed already.
    bool RegisterGarbageBin(GarbageBin& bin) { return m_garbageBins.Register(bin); }
    [[nodiscard]] GarbageBinList& GetGarbageBins() { return m_garbageBins; }

    // Null when no device is open.
    [[nodiscard]] VulkanDevice* GetDevice() const;
    [[nodiscard]] VulkanInstance* GetInstance() const { return m_instance.get(); }
    [[nodiscard]] SyncManager* GetSyncManager() const { return m_syncManager.get(); }
    [[nodiscard]] ImageManager* GetImageManager() const { return m_imageManager.get(); }
    [[nodiscard]] BufferManager* GetBufferManager() const { return m_bufferManager.get(); }
    [[nodiscard]] TransferManager* GetTransferManager() const { return m_transferManager.get(); }
    [[nodiscard]] EngineShaderManager* GetShaderManager() const { return m_shaderManager.get(); }
    [[nodiscard]] EnginePipelineManager* GetPipelineManager() const { return m_pipelineManager.get(); }
    [[nodiscard]] GfxOutputManager* GetOutputManager() const { return m_outputManager.get(); }
    [[nodiscard]] GfxTaskProcessor& GetTaskProcessor() { return m_taskProcessor; }

    [[nodiscard]] const ImageHandle& GetTransparentImage() const { return m_transparentImage; }
    [[nodiscard]] const ImageHandle& GetBlackImage() const { return m_blackImage; }
    [[nodiscard]] const ImageHandle& GetWhiteImage() const { return m_whiteImage; }

    [[nodiscard]] FrameContext& GetFrameContext(size_t index) const { return *m_frameContexts[index]; }
    // The context the next frame step uses, 0 to 2.
    [[nodiscard]] uint64_t GetFrameRingIndex() const { return m_frameRingIndex; }
    // 0 before the first measurement.
    [[nodiscard]] float GetFramesPerSecond() const { return m_framesPerSecond; }

    // The clock the frame rate is measured with, in nanoseconds (the process clock by default). Before the first
    // frame step.
    void SetClock(std::function<int64_t()> nowNanoseconds) { m_clock = std::move(nowNanoseconds); }

private:
    GraphicsEngine() = default;

    [[nodiscard]] bool InitManagers(const ApplicationInfo& application, const EngineComponentFactories& factories);
    [[nodiscard]] bool LoadEngineResources();
    void AppendEngineText(String& text);
    void AppendDeviceText(String& text) const;
    void AppendMemoryTypesText(String& text) const;

    GarbageBinList m_garbageBins;
    InlineGfxTaskProcessor m_taskProcessor;
    std::unique_ptr<VulkanInstance> m_instance;
    VulkanDeviceID m_deviceId;
    std::unique_ptr<SyncManager> m_syncManager;
    std::unique_ptr<ImageManager> m_imageManager;
    std::unique_ptr<BufferManager> m_bufferManager;
    std::unique_ptr<TransferManager> m_transferManager;
    std::unique_ptr<EngineShaderManager> m_shaderManager;
    std::unique_ptr<EnginePipelineManager> m_pipelineManager;
    std::unique_ptr<GfxOutputManager> m_outputManager;
    ImageHandle m_transparentImage;
    ImageHandle m_blackImage;
    ImageHandle m_whiteImage;
    std::array<std::unique_ptr<FrameContext>, kFrameContextCount> m_frameContexts;
    uint64_t m_frameRingIndex = 0;
    uint64_t m_framesInWindow = 0;
    int64_t m_windowStart = 0;
    float m_framesPerSecond = 0.0f;
    std::function<int64_t()> m_clock;
};

} // namespace orle
