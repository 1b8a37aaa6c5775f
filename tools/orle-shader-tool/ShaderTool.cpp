#include "ShaderTool.h"

#include "Engine/EngineComponentFactories.h"
#include "Engine/GraphicsEngine.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Support/TestEngine.h"
#include "Vulkan/VulkanDeviceRequirements.h"

#include <chrono>
#include <thread>

namespace orle::shader_tool
{

namespace
{

constexpr std::chrono::milliseconds kReloadInterval{500};

// What the viewer asks of a GPU beyond the engine's own that a shader can depend on: 64-bit integers in shaders.
// The viewer's surface and swapchain extensions are left out, since the tool presents nothing.
void AddViewerShaderRequirements(VulkanDeviceRequirements& requirements)
{
    vk::PhysicalDeviceFeatures features;
    features.shaderInt64 = VK_TRUE;
    requirements.AddRequiredFeatures(features);
}

} // namespace

std::unique_ptr<ShaderTool> ShaderTool::Open()
{
    engine_test::TestEngineOptions options;
    options.addDeviceRequirements = &AddViewerShaderRequirements;
    options.adjustFactories = [](EngineComponentFactories& factories)
    {
        factories.createShaderManager = &ShaderManager::CreateForEngine;
    };
    std::unique_ptr<ShaderTool> tool(new ShaderTool());
    tool->m_engine = engine_test::TestEngine::Create(options);
    if(tool->m_engine->Get() == nullptr || tool->m_engine->GetMessenger() == nullptr)
    {
        return nullptr;
    }
    // From here on the tool counts the errors and reports them when it closes; a test failure has no meaning here.
    tool->m_engine->GetMessenger()->SetExpectErrors(true);
    return tool;
}

ShaderTool::~ShaderTool()
{
    if(m_engine != nullptr)
    {
        (void)Close();
    }
}

void ShaderTool::AddBins(const File& folder)
{
    ShaderManager& manager = Manager();
    (void)manager.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    (void)manager.AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder)));
}

bool ShaderTool::PreloadPrograms()
{
    return Manager().PreloadPrograms();
}

String ShaderTool::GetStatisticsText() const
{
    return Manager().GetStatistics().ToString();
}

void ShaderTool::ReloadChangedModules(uint32_t seconds)
{
    // Each tick is due at a fixed time from the start, so the time a reload takes does not push the later ones back.
    const auto start = std::chrono::steady_clock::now();
    const int64_t ticks = int64_t(seconds) * 2;
    for(int64_t tick = 1; tick <= ticks; ++tick)
    {
        std::this_thread::sleep_until(start + kReloadInterval * tick);
        Manager().ReloadChangedModules();
    }
}

size_t ShaderTool::Close()
{
    // The messenger outlives the engine, so the errors of the engine's destruction are counted too.
    m_engine->DestroyEngine();
    const vulkan_test::ValidationMessenger* messenger = m_engine->GetMessenger();
    const size_t errors = messenger != nullptr ? messenger->GetErrorCount() : 0;
    m_engine.reset();
    return errors;
}

ShaderManager& ShaderTool::Manager() const
{
    // The engine's factory made the real manager (see Open).
    return static_cast<ShaderManager&>(*m_engine->Get()->GetShaderManager());
}

} // namespace orle::shader_tool
