/*
 * Builds, runs and tears down the graphics engine. Create opens the Vulkan instance and device,
 * makes the managers in dependency order and uploads three utility images; the destructor waits
 * for frames in flight and undoes this in reverse. RenderFrame drives one frame on the next
 * context of a ring: it waits for that context's previous frame, resets its per-frame state,
 * collects garbage, registers the outputs, lets the render strategy build the graph, then compiles
 * and executes it. GetStatistics gathers text from the managers, the device's memory heaps and its
 * memory types.
 */
#include "Engine/GraphicsEngine.h"

#include "Core/ApplicationInfo.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "Core/ToString.h"
#include "Engine/BufferManager.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/ImageManager.h"
#include "Engine/OutputSetup.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/RenderStrategy.h"
#include "Engine/SyncManager.h"
#include "Engine/TransferManager.h"
#include "Vulkan/EngineDeviceRequirements.h"
#include "Vulkan/GpuAllocator.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <array>
#include <limits>
#include <string_view>

namespace orle
{

namespace
{

// RenderFrame registers at most OutputSetup::kMaxOutputs outputs, so this keeps that cap equal to
// what the output manager hands one frame, and no handed output is dropped by the cap.
static_assert(GfxOutputManager::kMaxOutputsPerFrame == OutputSetup::kMaxOutputs,
              "the output manager hands one frame step no more outputs than its setup holds");

// The length of the window over which the frames-per-second figure is averaged.
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// Divides by 2^20 and prints one decimal, e.g. 4718592 bytes gives 4.5.
String ToMegabytes(VkDeviceSize bytes)
{
    return ToString(double(bytes) / double(1u << 20), 1);
}

// Vulkan-Hpp prints flags as "{ A | B }"; the statistics show them without the braces.
String FlagsText(std::string text)
{
    // Every "{ " is removed first, then every " }", so "{ DeviceLocal | HostVisible }" becomes
    // "DeviceLocal | HostVisible"; after each erase the search restarts from the front.
    for(const std::string_view brace : {std::string_view("{ "), std::string_view(" }")})
    {
        for(size_t at = text.find(brace); at != std::string::npos; at = text.find(brace))
        {
            text.erase(at, brace.size());
        }
    }
    return String(text);
}

// The allocator's figures of one heap or memory type; `allocationsLabel` differs between the two texts.
void AppendAllocatorDetail(String& text, const GpuAllocator::Detail& detail, const char* allocationsLabel)
{
    text += "Num Blocks: " + ToString(detail.blockCount) + "\n";
    text += allocationsLabel + ToString(detail.allocationCount) + "\n";
    text += "Num Unused Ranges: " + ToString(detail.unusedRangeCount) + "\n";
    text += "Used Memory (MB): " + ToMegabytes(detail.allocatedBytes) + "\n";
    // Reserved is block memory not handed to allocations, e.g. 64 MB of blocks with 40 MB
    // allocated shows 24.0.
    text += "Reserved Memory (MB): " + ToMegabytes(detail.blockBytes - detail.allocatedBytes) + "\n";
    text += "Allocation Size Min/Max (MB): " + ToMegabytes(detail.smallestAllocation) + "/" +
            ToMegabytes(detail.largestAllocation) + "\n";
    text += "Unused Range Size Min/Max (MB): " + ToMegabytes(detail.smallestUnusedRange) + "/" +
            ToMegabytes(detail.largestUnusedRange) + "\n";
}

} // namespace

std::unique_ptr<GraphicsEngine> GraphicsEngine::Create(const ApplicationInfo& application,
                                                       VulkanInstanceRequirements instanceRequirements,
                                                       VulkanDeviceRequirements deviceRequirements,
                                                       EngineComponentFactories factories,
                                                       const VulkanInstanceOptions& instanceOptions)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Creating GraphicsEngine.");
    std::unique_ptr<GraphicsEngine> engine(new GraphicsEngine());
    // The engine's own requirements join the caller's before a device is chosen with them in
    // OpenDevice.
    AddDeviceRequirements(deviceRequirements);

    engine->m_instance = VulkanInstance::Create(application, std::move(instanceRequirements), instanceOptions);
    if(!engine->m_instance)
    {
        scope.EndWithMessage(LogLevel::ERRR,
                             "Failed creating GraphicsEngine, VulkanInstance is required to open a GPU device.");
        // The destructor copes with this partial engine, because it skips absent contexts,
        // managers and devices.
        engine.reset();
        return nullptr;
    }

    // The device is held by identifier and looked up through GetDevice on each use. A failed open
    // leaves an identifier that finds no device.
    engine->m_deviceId = engine->m_instance->OpenDevice(deviceRequirements);
    if(engine->GetDevice() == nullptr)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Failed creating GraphicsEngine, no suitable GPU device could be found.");
        engine.reset();
        return nullptr;
    }

    // The managers come first because the utility images are uploaded through the transfer
    // manager; the || skips loading once the managers have failed.
    if(!engine->InitManagers(application, factories) || !engine->LoadEngineResources())
    {
        // The partly built engine goes inside this section, so its destruction lines sit under the failure.
        engine.reset();
        return nullptr;
    }

    scope.EndWithMessage(LogLevel::INFO, "GraphicsEngine creation succeeded.");
    return engine;
}

GraphicsEngine::~GraphicsEngine()
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Destroying GraphicsEngine.");

    // The utility image handles are released while the image manager that holds the images still
    // exists.
    m_transparentImage.Reset();
    m_blackImage.Reset();
    m_whiteImage.Reset();

    // A context's graph may still have a frame in flight: it is waited for before the context's objects go.
    for(std::unique_ptr<FrameContext>& context : m_frameContexts)
    {
        if(!context)
        {
            continue;
        }
        // A context whose graph was never set, after a creation that failed midway, has no frame
        // in flight.
        if(EngineFrameGraph* graph = context->GetFrameGraph())
        {
            graph->WaitForCompletion();
        }
        // The frame data and transient allocator are emptied only after the frame that used them
        // has completed.
        context->ResetFrameData();
        context->GetTransientAllocator().Reset();
        context.reset();
    }

    // Waits for all remaining GPU work before any manager destroys resources that work may still
    // use. The result is ignored because destruction continues either way.
    if(VulkanDevice* device = GetDevice())
    {
        (void)device->WaitIdle();
    }

    // The managers go in the reverse of their creation order in InitManagers, so each goes before
    // the managers it was given.
    m_outputManager.reset();
    m_pipelineManager.reset();
    m_shaderManager.reset();
    m_transferManager.reset();
    m_bufferManager.reset();
    m_imageManager.reset();
    m_syncManager.reset();

    // A zero generation skips the erase. The identifier is then cleared, and the instance is
    // destroyed last, after everything that used its device.
    if(m_instance && m_deviceId.generation != 0)
    {
        (void)m_instance->EraseDevice(m_deviceId);
    }
    m_deviceId = {};
    m_instance.reset();

    scope.EndWithMessage(LogLevel::INFO, "Successfully destroyed the GraphicsEngine.");
}

void GraphicsEngine::AddDeviceRequirements(VulkanDeviceRequirements& requirements)
{
    AddEngineDeviceRequirements(requirements);
}

// Null when there is no instance or when the identifier names none of its devices.
VulkanDevice* GraphicsEngine::GetDevice() const
{
    return m_instance ? m_instance->FindDevice(m_deviceId) : nullptr;
}

bool GraphicsEngine::InitManagers(const ApplicationInfo& application, const EngineComponentFactories& factories)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Initializing Managers.");
    // Not checked for null, because Create calls this only after GetDevice returned a device.
    VulkanDevice& device = *GetDevice();

    // The sync and buffer managers are registered as garbage bins here, once each. The image and
    // transfer managers are given the list but are not registered by this code.
    m_syncManager = std::make_unique<SyncManager>(device, m_garbageBins);
    (void)RegisterGarbageBin(*m_syncManager);

    m_imageManager = ImageManager::Create(device, m_garbageBins);
    if(!m_imageManager)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Failed initializing GraphicsEngine, failed creating image manager.");
        return false;
    }

    m_bufferManager = std::make_unique<BufferManager>(device, m_garbageBins);
    (void)RegisterGarbageBin(*m_bufferManager);

    m_transferManager = TransferManager::Create(device, m_garbageBins, *m_imageManager, *m_bufferManager);
    if(!m_transferManager)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Failed initializing GraphicsEngine, failed creating transfer manager.");
        return false;
    }

    // The layers above the engine come from the application's factories; an application that hands none cannot
    // render, which is a failed creation rather than a crash later.
    if(factories.createShaderManager)
    {
        // The shader manager is made before the pipeline manager, which is built on it; each
        // failure ends creation with its own message.
        m_shaderManager = factories.createShaderManager(device, *this, *m_imageManager);
    }
    if(!m_shaderManager)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Failed initializing GraphicsEngine, failed creating shader manager.");
        return false;
    }

    if(factories.createPipelineManager)
    {
        m_pipelineManager = factories.createPipelineManager(device, *m_shaderManager, m_taskProcessor);
    }
    if(!m_pipelineManager)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Failed initializing GraphicsEngine, failed creating pipeline manager.");
        return false;
    }
    // Without a cache pipelines are still made, only more slowly at the next start; the manager logged why.
    (void)m_pipelineManager->SetupCaching(application.GetLocalDataFolder().Join("PipelineCache.bin").GetPath());

    // The output manager needs only the device, and nothing here checks it for failure.
    m_outputManager = std::make_unique<GfxOutputManager>(device);

    // Each context is made before its graph because the graph factory is handed the context. The
    // pipeline manager supplies the render passes for the context's transient allocator.
    for(std::unique_ptr<FrameContext>& context : m_frameContexts)
    {
        context = std::make_unique<FrameContext>(device, *m_bufferManager, *m_pipelineManager, m_garbageBins);
        std::unique_ptr<EngineFrameGraph> graph;
        if(factories.createFrameGraph)
        {
            graph = factories.createFrameGraph(device, *context, *this, m_taskProcessor);
        }
        if(!graph)
        {
            // Returning here leaves earlier contexts complete and this one without a graph, which
            // the destructor's null check on the graph covers.
            scope.EndWithMessage(LogLevel::ERRR, "Failed initializing GraphicsEngine, failed creating frame graph.");
            return false;
        }
        context->SetFrameGraph(std::move(graph));
    }

    scope.EndWithMessage(LogLevel::INFO, "Successfully initialized the managers.");
    return true;
}

bool GraphicsEngine::LoadEngineResources()
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Loading engine resources.");

    // A single 2D RGBA8 format, kUtilityImageSize on each side with one layer and no mipmaps, is
    // shared by all three utility images.
    ImageFormat format;
    format.type = ImageType::Type2D;
    format.width = kUtilityImageSize;
    format.height = kUtilityImageSize;
    format.format = vk::Format::eR8G8B8A8Unorm;
    format.layers = 1;
    format.mipMapped = false;

    constexpr size_t kPixelCount = size_t(kUtilityImageSize) * kUtilityImageSize;
    const auto makePixels = [](uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
    {
        // Four bytes per pixel in R, G, B, A order match eR8G8B8A8Unorm. The array lives on the
        // stack, so its size grows with the square of kUtilityImageSize.
        std::array<uint8_t, kPixelCount * 4> pixels{};
        for(size_t pixel = 0; pixel < kPixelCount; ++pixel)
        {
            pixels[pixel * 4 + 0] = red;
            pixels[pixel * 4 + 1] = green;
            pixels[pixel * 4 + 2] = blue;
            pixels[pixel * 4 + 3] = alpha;
        }
        return pixels;
    };
    const auto transparent = makePixels(0, 0, 0, 0);
    const auto black = makePixels(0, 0, 0, 255);
    const auto white = makePixels(255, 255, 255, 255);

    // All three uploads are started before any is finished, so they can be in flight together.
    // Each Finish then yields an image handle that may be invalid.
    const TransferHandle<ImageHandle> transparentTransfer =
        m_transferManager->StartImageTransfer(transparent.data(), transparent.size(), format);
    const TransferHandle<ImageHandle> blackTransfer =
        m_transferManager->StartImageTransfer(black.data(), black.size(), format);
    const TransferHandle<ImageHandle> whiteTransfer =
        m_transferManager->StartImageTransfer(white.data(), white.size(), format);
    m_transparentImage = m_transferManager->FinishImageTransfer(transparentTransfer);
    m_blackImage = m_transferManager->FinishImageTransfer(blackTransfer);
    m_whiteImage = m_transferManager->FinishImageTransfer(whiteTransfer);

    // Any invalid handle fails creation, and the handles that are valid are released by the
    // destructor.
    if(m_transparentImage.IsValid() && m_blackImage.IsValid() && m_whiteImage.IsValid())
    {
        scope.EndWithMessage(LogLevel::INFO, "Successfully loaded all resources.");
        return true;
    }
    scope.EndWithMessage(LogLevel::ERRR, "Failed loading utility image.");
    return false;
}

bool GraphicsEngine::RenderFrame(RenderStrategy& strategy, std::span<const GfxOutputImage> outputs,
                                 std::span<const GfxOutputID> ids, std::span<uint8_t> registered)
{
    // m_clock, when set, replaces the process clock as the source of nanoseconds.
    const int64_t now = m_clock ? m_clock() : ProcessTimeBase::NowNanoseconds();
    // Once more than a second has passed since the window began, the rate is taken over the
    // window's actual length, e.g. 120 frames over 1.2e9 ns gives 100 FPS. Only rendered frames
    // are counted.
    if(now > m_windowStart + kNanosecondsPerSecond)
    {
        m_framesPerSecond = float(m_framesInWindow) / (float(now - m_windowStart) * 1e-9f);
        m_windowStart = now;
        m_framesInWindow = 0;
    }

    // Takes the next context in the ring and advances the index modulo kFrameContextCount, giving
    // 0, 1, 2, 0 with three contexts.
    FrameContext& context = *m_frameContexts[m_frameRingIndex];
    m_frameRingIndex = (m_frameRingIndex + 1) % kFrameContextCount;
    FrameData& frameData = context.GetFrameData();
    // Not null, because InitManagers fails creation unless every context got a graph.
    EngineFrameGraph& graph = *context.GetFrameGraph();

    // BeginFrame sees the frame data before it is emptied. The wait must come before both resets,
    // because the context's previous frame may still use that data and the allocator's objects.
    strategy.BeginFrame(frameData);
    graph.WaitForCompletion();
    context.ResetFrameData();
    context.GetTransientAllocator().Reset();
    // Collect runs once per frame, after this context's previous frame is known to have completed.
    m_garbageBins.CollectAll();

    // Until the graph has taken an output, nothing will render into it.
    for(uint8_t& entry : registered)
    {
        entry = 0;
    }

    // With no outputs nothing is built or submitted. The strategy gets EndFrame but no build
    // calls, and the frame counts as not rendered.
    if(outputs.empty())
    {
        strategy.EndFrame(frameData);
        return false;
    }

    OutputSetup setup;
    // Invalid or refused outputs are skipped, so setup entries are packed while registered is
    // indexed by output position. For example, with outputs A (invalid) and B, B becomes entry 0
    // and registered[1] is set.
    for(size_t index = 0; index < outputs.size() && index < OutputSetup::kMaxOutputs; ++index)
    {
        const GfxOutputImage& output = outputs[index];
        if(!output.valid || output.image == nullptr)
        {
            continue;
        }
        const FrameGraphImageID imageId = graph.RegisterExternalOutput(
            *output.image, output.outputReady, vk::ImageLayout(output.finalLayout), output.presentFamily, output.scale);
        if(imageId.IsEmpty())
        {
            continue;
        }
        const vk::Extent3D& extent = output.image->GetExtent();
        // count never passes kMaxOutputs, because it never exceeds index and index is bounded by
        // the cap.
        OutputSetup::Entry& entry = setup.entries[setup.count++];
        // Where the ids span is shorter than outputs, the entry gets the empty output identifier.
        entry.output = index < ids.size() ? ids[index] : GfxOutputID{};
        entry.width = extent.width;
        entry.height = extent.height;
        entry.image = imageId;
        if(index < registered.size())
        {
            registered[index] = 1;
        }
    }
    (void)frameData.Set(setup);

    // The builder lives on the stack for this frame only and hands the strategy the context's
    // allocator and graph.
    FrameGraphBuilder builder(context.GetTransientAllocator(), graph);
    strategy.BuildFrameGraph(builder, frameData);
    strategy.BeforeCompile(frameData);

    // Execute runs only if Compile succeeded, so a failed compile leaves the frame unsubmitted.
    const bool rendered = graph.Compile() && graph.Execute();
    if(rendered)
    {
        ++m_framesInWindow;
    }

    // AfterExecute and EndFrame are called whether or not the frame rendered.
    strategy.AfterExecute(frameData);
    strategy.EndFrame(frameData);
    return rendered;
}

// Each non-null string gets its text appended rather than replaced, and a null pointer skips that
// part.
void GraphicsEngine::GetStatistics(String* engineText, String* deviceText, String* memoryTypesText)
{
    if(engineText != nullptr)
    {
        AppendEngineText(*engineText);
    }
    if(deviceText != nullptr)
    {
        AppendDeviceText(*deviceText);
    }
    if(memoryTypesText != nullptr)
    {
        AppendMemoryTypesText(*memoryTypesText);
    }
}

void GraphicsEngine::AppendEngineText(String& text)
{
    // Read once so the FPS and millisecond figures agree, e.g. 50 FPS shows 20.0ms.
    const float framesPerSecond = m_framesPerSecond;
    // Before the first measurement the frame time is the text of an infinite value.
    const float frameMilliseconds =
        framesPerSecond != 0.0f ? 1000.0f / framesPerSecond : std::numeric_limits<float>::infinity();
    text += "FPS: " + ToString(framesPerSecond, 2) + " (" + ToString(frameMilliseconds, 1) + "ms)\n\n";

    // Each manager's block is followed by a blank line. Absent managers, as in a partly created
    // engine, are skipped.
    const auto appendBlock = [&text](const std::string& block)
    {
        text += block;
        text += "\n\n";
    };
    if(m_imageManager)
    {
        appendBlock(m_imageManager->GetStatistics().ToString());
    }
    if(m_bufferManager)
    {
        appendBlock(m_bufferManager->GetStatistics().ToString());
    }
    if(m_transferManager)
    {
        appendBlock(m_transferManager->GetStatistics().ToString());
    }
    if(m_shaderManager)
    {
        appendBlock(m_shaderManager->GetStatisticsText());
    }
    if(m_pipelineManager)
    {
        appendBlock(m_pipelineManager->GetStatisticsText());
    }
    if(m_syncManager)
    {
        appendBlock(m_syncManager->GetStatistics().ToString());
    }
    // The last line has no trailing newline.
    text += "Num Outputs: " + ToString(uint64_t(m_outputManager ? m_outputManager->GetOutputCount() : 0));
}

void GraphicsEngine::AppendDeviceText(String& text) const
{
    const VulkanDevice* device = GetDevice();
    // Without a device the text is left unchanged.
    if(device == nullptr)
    {
        return;
    }
    const VulkanPhysicalDevice& physicalDevice = device->GetPhysicalDevice();
    text += "Device Name: " + String(physicalDevice.GetDeviceName()) + "\n";
    text += "Device Type: " + vk::to_string(physicalDevice.GetProperties().properties.deviceType) + "\n\n";

    const vk::PhysicalDeviceMemoryProperties& memory = physicalDevice.GetMemoryProperties();
    const GpuAllocator::Statistics statistics = device->GetAllocator().GetStatistics();
    // The bound by VK_MAX_MEMORY_HEAPS keeps the index inside the fixed-size heap arrays even if
    // the reported count exceeds it.
    for(uint32_t heap = 0; heap < memory.memoryHeapCount && heap < VK_MAX_MEMORY_HEAPS; ++heap)
    {
        text += "Memory Heap: " + ToString(heap) + "\n";
        text += "Max Size (MB): " + ToMegabytes(memory.memoryHeaps[heap].size) + "\n";
        text += "Flags: " + FlagsText(vk::to_string(memory.memoryHeaps[heap].flags)) + "\n";
        // Each heap's figures come from the allocator statistics, which are taken once above for
        // all heaps.
        AppendAllocatorDetail(text, statistics.memoryHeaps[heap], "Num Allocations: ");
        text += "\n";
    }
}

void GraphicsEngine::AppendMemoryTypesText(String& text) const
{
    const VulkanDevice* device = GetDevice();
    if(device == nullptr)
    {
        return;
    }
    const vk::PhysicalDeviceMemoryProperties& memory = device->GetPhysicalDevice().GetMemoryProperties();
    const GpuAllocator::Statistics statistics = device->GetAllocator().GetStatistics();
    // The bound by VK_MAX_MEMORY_TYPES keeps the index inside the fixed-size memory type arrays.
    for(uint32_t type = 0; type < memory.memoryTypeCount && type < VK_MAX_MEMORY_TYPES; ++type)
    {
        text += "Memory Type: " + ToString(type) + "\n";
        text += "Heap Index: " + ToString(memory.memoryTypes[type].heapIndex) + "\n";
        text += "Flags: " + FlagsText(vk::to_string(memory.memoryTypes[type].propertyFlags)) + "\n";
        AppendAllocatorDetail(text, statistics.memoryTypes[type], "Num Allocation: ");
        text += "\n";
    }
}

} // namespace orle
