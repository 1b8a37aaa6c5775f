/*
 * Builds the viewer's graphics and keeps them up. InitGraphics creates the engine, then checks the
 * vertex formats and makes fonts, the display output type, shaders, overlay, views and render
 * thread in that order, returning false at the first failure. The order carries dependencies: the
 * overlay takes the font manager, and the shader setup relies on the engine factories made here.
 * RunGraphicsHousekeeping is the periodic maintenance of shaders and garbage bins. The remaining
 * helpers supply the requirements, the factories, a GPU format query and the hot-path background.
 */
#include "App/GraphicsStartup.h"

#include "App/FontManagerSlot.h"
#include "App/RenderThread.h"
#include "Core/ApplicationInfo.h"
#include "Core/Logger.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "Draw2D/FontManager.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Views/HotPath/ViewHotPath.h"
#include "Views/Programs/ActivityVertexStreamFormat.h"
#include "Views/ViewTimeline.h"
#include "Vulkan/VertexAttributeType.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Window/GfxDisplay.h"

#include <utility>
#include <variant>

namespace orle
{

namespace
{

// The text size of the statistics overlay, in pixels at scale 1.
constexpr uint32_t kStatsOverlayFontSize = 11;

// Only the bufferFeatures of the format are returned; the linear and optimal tiling features are
// dropped, as vertex data is read from buffers.
[[nodiscard]] vk::FormatFeatureFlags QueryBufferFeatures(const GraphicsEngine& engine, vk::Format format)
{
    const VulkanPhysicalDevice& physicalDevice = engine.GetDevice()->GetPhysicalDevice();
    VkFormatProperties properties{};
    physicalDevice.GetDispatch().vkGetPhysicalDeviceFormatProperties(physicalDevice.GetHandle(), VkFormat(format),
                                                                     &properties);
    return vk::FormatFeatureFlags(properties.bufferFeatures);
}

// The engine builds its shader manager through this factory, which is what lets InitGraphics cast
// the engine's shader manager to ShaderManager.
[[nodiscard]] EngineComponentFactories MakeViewerFactories()
{
    EngineComponentFactories factories;
    factories.createShaderManager = &ShaderManager::CreateForEngine;
    factories.createPipelineManager = &PipelineManager::CreateForEngine;
    factories.createFrameGraph = &FrameGraph::CreateForEngine;
    return factories;
}

} // namespace

VulkanInstanceRequirements MakeViewerInstanceRequirements()
{
    VulkanInstanceRequirements requirements;
    requirements.AddRequiredExtension("VK_KHR_surface");
    requirements.AddRequiredExtension("VK_KHR_xlib_surface");
    return requirements;
}

VulkanDeviceRequirements MakeViewerDeviceRequirements()
{
    VulkanDeviceRequirements requirements;
    requirements.AddRequiredExtension("VK_KHR_swapchain");
    vk::PhysicalDeviceFeatures features;
    features.shaderInt64 = VK_TRUE;
    requirements.AddRequiredFeatures(features);
    return requirements;
}

std::array<float, 4> MakeHotPathBackground(uint32_t layer0)
{
    // Example: layer0 0xFF336699 gives red 0x33 = 51, times 1/1.3 is 39.2, truncated to 39, so
    // 39/255 ≈ 0.153; the top byte is never read.
    const float factor = 1.0f / (1.0f + 0.3f);
    const auto channel = [factor, layer0](int shift)
    {
        return float(uint8_t(factor * float((layer0 >> shift) & 0xFF))) / 255.0f;
    };
    return {channel(16), channel(8), channel(0), 1.0f};
}

bool CheckVertexAttributeSupport(const VertexStreamFormat& format, const FormatFeatureQuery& query)
{
    for(const VertexAttribute& attribute : format.attributes)
    {
        // An attribute names either a portable type, translated to a Vulkan format, or a Vulkan
        // format directly.
        const vk::Format vulkanFormat =
            std::holds_alternative<VertexAttributeType>(attribute.format)
                ? VertexAttributeTypeToVkFormat(std::get<VertexAttributeType>(attribute.format))
                : std::get<vk::Format>(attribute.format);
        // Attributes without a defined format are not checked, so they can never fail the test.
        if(vulkanFormat == vk::Format::eUndefined)
        {
            continue;
        }
        // Any one attribute lacking vertex-buffer support fails the whole stream; the later ones
        // are not looked at.
        if(!(query(vulkanFormat) & vk::FormatFeatureFlagBits::eVertexBuffer))
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "Incapable vertex attribute hardware encountered.");
            return false;
        }
    }
    return true;
}

bool InitGraphics(const GraphicsMembers& members, const GraphicsStartupOptions& options)
{
    VulkanInstanceRequirements instanceRequirements = MakeViewerInstanceRequirements();
    if(options.adjustInstanceRequirements)
    {
        options.adjustInstanceRequirements(instanceRequirements);
    }
    // A null application in the options falls back to the published current record, which must
    // exist then, as it is dereferenced.
    const ApplicationInfo* application =
        options.application != nullptr ? options.application : ApplicationInfo::GetCurrent();
    members.engine =
        GraphicsEngine::Create(*application, std::move(instanceRequirements), MakeViewerDeviceRequirements(),
                               MakeViewerFactories(), options.instanceOptions);
    // On failure the engine member stays null and nothing else is made.
    if(members.engine == nullptr)
    {
        return false;
    }
    GraphicsEngine& engine = *members.engine;

    // The default query captures the engine by reference; it is used only inside this function,
    // while the engine lives in the caller's member.
    const FormatFeatureQuery query = options.formatFeatures ? options.formatFeatures
                                                            : [&engine](vk::Format format)
    {
        return QueryBufferFeatures(engine, format);
    };
    // The check runs before anything else is made, so a GPU that cannot feed the activity geometry
    // fails with only the engine built.
    if(!CheckVertexAttributeSupport(MakeActivityVertexStreamFormat(), query))
    {
        return false;
    }

    auto fontManager = std::make_unique<FontManager>(engine.GetTransferManager(), options.fontFolders);
    // Without FreeType the list stays empty and the views draw with the embedded faces.
    (void)fontManager->EnumerateSystemFonts();
    // Registering the manager for the engine's device makes it the font service before the overlay
    // and views are made.
    members.fontManager.Reset(std::move(fontManager), engine.GetDevice());

    (void)engine.GetOutputManager()->RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());

    auto& shaders = static_cast<ShaderManager&>(*engine.GetShaderManager());
    // An empty shader folder means the "Shaders/" subfolder of the resources location.
    const File shaderFolder = options.shaderFolder.GetPath().empty()
                                  ? File::GetSpecialLocation(SpecialLocation::Resources).Join("Shaders/")
                                  : options.shaderFolder;
    (void)shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    (void)shaders.AddShaderBin(std::make_unique<ShaderBinDirectory>(shaderFolder, GetShaderProgramsFile(shaderFolder)));
    // A failed preload returns with the engine, font manager and shader sources left in the
    // members for the caller's shutdown.
    if(!shaders.PreloadPrograms())
    {
        return false;
    }

    // The font manager was just set above, so Get is not null here.
    members.statsOverlay = std::make_unique<EngineStatsOverlay>(engine, *members.fontManager.Get());
    members.statsOverlay->fontSize = kStatsOverlayFontSize;

    members.timelineView = ViewTimeline::Create(engine, options.eventSink);
    if(members.timelineView == nullptr)
    {
        return false;
    }
    members.hotPathView = std::make_unique<ViewHotPath>(options.eventSink);
    members.hotPathView->SetClearColour(options.hotPathBackground);

    // options.strategy must be set, as it is dereferenced; the thread is made here but not
    // started.
    members.renderThread = std::make_unique<RenderThread>(engine, *options.strategy, options.frameDemand);
    // No faster than the main monitor shows frames, where it tells its rate.
    for(const GfxDisplay& display : EnumerateDisplays())
    {
        // Each primary display with a known rate sets the cap, so among several the last one
        // listed decides.
        if(display.primary && display.refreshRate != 0)
        {
            members.renderThread->SetMaxFrameRate(double(display.refreshRate));
        }
    }
    return true;
}

void RunGraphicsHousekeeping(GraphicsEngine* engine, VulkanView::PriorityLock* renderLock,
                             const std::string* liveServerAddress)
{
    if(engine == nullptr)
    {
        return;
    }
    // An engine whose shader manager is not a ShaderManager skips the reload but may still
    // collect.
    if(auto* shaders = dynamic_cast<ShaderManager*>(engine->GetShaderManager()))
    {
        shaders->ReloadChangedModules();
    }
    if(liveServerAddress == nullptr || *liveServerAddress != "127.0.0.1")
    {
        return;
    }
    // Only collection and reclamation run under the render lock; the shader reload above runs
    // without it.
    if(renderLock != nullptr)
    {
        renderLock->Lock();
    }
    engine->GetGarbageBins().CollectAll();
    engine->GetGarbageBins().ReclaimAll();
    if(renderLock != nullptr)
    {
        renderLock->Unlock();
    }
}

} // namespace orle
