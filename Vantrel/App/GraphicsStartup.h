#pragma once

#include "Core/File.h"
#include "Core/String.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanDeviceRequirements.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanInstanceRequirements.h"
#include "Vulkan/VulkanView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orle
{

class ApplicationInfo;
class EngineStatsOverlay;
class EventSink;
class FontManagerSlot;
class FrameDemand;
class GraphicsEngine;
class RenderStrategy;
class RenderThread;
class VtView;

// What the viewer asks of the Vulkan instance: the surface extensions of X11 windows.
[[nodiscard]] VulkanInstanceRequirements MakeViewerInstanceRequirements();
// What the viewer asks of the device beyond the engine's own needs: swapchains and 64-bit integers in shaders.
[[nodiscard]] VulkanDeviceRequirements MakeViewerDeviceRequirements();

// The buffer features of a format on the engine's GPU.
using FormatFeatureQuery = std::function<vk::FormatFeatureFlags(vk::Format)>;
// Whether the GPU reads every attribute of the stream with a defined format from vertex buffers; logs the error
// "Incapable vertex attribute hardware encountered." at the first that it cannot.
[[nodiscard]] bool CheckVertexAttributeSupport(const VertexStreamFormat& format, const FormatFeatureQuery& query);

// The hot-path view's background for the theme's darkest layer (ARGB): its red, green and blue darkened by 0.3 as the
// GUI toolkit darkens a colour (each times 1 / 1.3, truncated to a byte), as floats, with alpha 1.
[[nodiscard]] std::array<float, 4> MakeHotPathBackground(uint32_t layer0);

// The members of the application that graphics start-up fills, by reference.
struct GraphicsMembers
{
    std::unique_ptr<GraphicsEngine>& engine;
    FontManagerSlot& fontManager;
    std::unique_ptr<EngineStatsOverlay>& statsOverlay;
    std::unique_ptr<VtView>& timelineView;
    std::unique_ptr<VtView>& hotPathView;
    std::unique_ptr<RenderThread>& renderThread;
};

// How graphics start-up runs: the viewer's defaults, which tests replace.
struct GraphicsStartupOptions
{
    // The identity the engine reports to Vulkan (null: the process's).
    const ApplicationInfo* application = nullptr;
    // Called with the viewer's instance requirements before the engine is made (tests add the validation layer).
    std::function<void(VulkanInstanceRequirements&)> adjustInstanceRequirements;
    VulkanInstanceOptions instanceOptions;
    // The views' shader folder: "Resources/Shaders/" beside the executable when empty.
    File shaderFolder;
    // The folders the font manager scans.
    std::vector<String> fontFolders;
    // The buffer features of a format (null: the engine's GPU is asked).
    FormatFeatureQuery formatFeatures;
    // The hot-path view's background: red, green, blue, alpha.
    std::array<float, 4> hotPathBackground{0.0f, 0.0f, 0.0f, 1.0f};
    // The views post their events and actions here.
    EventSink* eventSink = nullptr;
    // The render thread's frame hook and idle rule.
    RenderStrategy* strategy = nullptr;
    FrameDemand* frameDemand = nullptr;
};

// The viewer's graphics start-up, on the GUI thread: the engine with the viewer's requirements, the check that the
// GPU can feed the activity geometry to the vertex stage, the display output type, the shader sources (the built-in
// ones of the 2D layer, then the views' folder) and the preload of every program, the font manager, the statistics
// overlay, the timeline and hot-path views and the render thread (not started; its frame rate capped at the main
// monitor's refresh rate when known). True when everything exists; on false, what was made before the failure stays in
// the members for the caller's shutdown.
[[nodiscard]] bool InitGraphics(const GraphicsMembers& members, const GraphicsStartupOptions& options);

// The graphics part of the application's 2 Hz timer, on the GUI thread: shader sources changed on disk are compiled
// again and their programs relinked; then, while a live client reads a program on this computer (liveServerAddress
// "127.0.0.1"), every garbage bin of the engine collects and then every one reclaims. Reclaiming destroys what a
// frame may still use (shader programs among them), so both run with the render thread held between two frames
// (renderLock, when given). Nothing without an engine; no collection without a live client (null address).
void RunGraphicsHousekeeping(GraphicsEngine* engine, VulkanView::PriorityLock* renderLock,
                             const std::string* liveServerAddress);

} // namespace orle
