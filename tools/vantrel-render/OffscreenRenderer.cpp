#include "OffscreenRenderer.h"

#include "Core/String.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/ImageManager.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Engine/RenderStrategy.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Support/FrameGraphTestEngine.h"
#include "Support/OffscreenReadBack.h"
#include "Support/TestEngine.h"
#include "Support/ValidationMessenger.h"
#include "Views/WidgetView.h"
#include "Views/WidgetViewPass.h"
#include "Views/WidgetViewPassStrategy.h"
#include "Vulkan/VulkanDeviceRequirements.h"

#include <utility>

namespace orle::render_tool
{

namespace
{

// The one output of a render: the first of the frame, generation 1.
constexpr GfxOutputID kOutputId{0, 1};
// Where Debian installs the Noto faces (fonts-noto-core).
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/noto/";

// What the viewer asks of a GPU beyond the engine's own that its shaders depend on: 64-bit integers in shaders.
void AddViewerShaderRequirements(VulkanDeviceRequirements& requirements)
{
    vk::PhysicalDeviceFeatures features;
    features.shaderInt64 = VK_TRUE;
    requirements.AddRequiredFeatures(features);
}

} // namespace

OffscreenRenderer::OffscreenRenderer() = default;

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::Open(uint32_t width, uint32_t height, float scale,
                                                           const File& shaderFolder, std::string& error)
{
    std::unique_ptr<OffscreenRenderer> renderer(new OffscreenRenderer());
    engine_test::TestEngineOptions options;
    options.addDeviceRequirements = &AddViewerShaderRequirements;
    renderer->m_engine = framegraph_test::CreateFrameGraphTestEngine(std::move(options));
    if(renderer->m_engine->Get() == nullptr || renderer->m_engine->GetMessenger() == nullptr)
    {
        error = "no engine could be made on a Vulkan device with the validation layer (see the log above)";
        return nullptr;
    }
    // The render counts the errors and reports them when it closes.
    renderer->m_engine->GetMessenger()->SetExpectErrors(true);
    GraphicsEngine& engine = renderer->GetEngine();

    auto& shaders = static_cast<ShaderManager&>(*engine.GetShaderManager());
    const String programs = GetShaderProgramsFile(shaderFolder);
    if(!File(shaderFolder.GetPath() + programs).Exists() ||
       shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()) == nullptr ||
       shaders.AddShaderBin(std::make_unique<ShaderBinDirectory>(shaderFolder, programs)) == nullptr)
    {
        error = "the views' shader folder '" + shaderFolder.GetPath() + "' cannot be used (it needs its " +
                "ShaderPrograms.xml)";
        static_cast<void>(renderer->Close());
        return nullptr;
    }

    GfxOutputCreateInfoOffscreen createInfo(GfxOutputTypeID{1, 1}, *engine.GetImageManager());
    createInfo.width = width;
    createInfo.height = height;
    createInfo.scale = scale;
    renderer->m_output = GfxOutputOffscreen::Create(*engine.GetDevice(), *engine.GetImageManager(), createInfo);
    if(renderer->m_output == nullptr)
    {
        error = "no offscreen output of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels could be made (see the log above)";
        static_cast<void>(renderer->Close());
        return nullptr;
    }
    // Only the folder of the Noto faces the theme names, so that the pictures do not depend on what else is installed
    // and the start does not scan every font of the system.
    renderer->m_fonts =
        std::make_unique<FontManager>(engine.GetTransferManager(), std::vector<String>{String(kFontFolder)});
    // Without the faces the views use the embedded ones, so a failed enumeration only costs the theme's face.
    static_cast<void>(renderer->m_fonts->EnumerateSystemFonts());
    VulkanServiceLocator<FontManager>::Set(engine.GetDevice(), renderer->m_fonts.get());
    renderer->m_pass = std::make_unique<WidgetViewPass>();
    renderer->m_pass->SetOutput(kOutputId);
    return renderer;
}

OffscreenRenderer::~OffscreenRenderer()
{
    if(!m_closed)
    {
        static_cast<void>(Close());
    }
}

GraphicsEngine& OffscreenRenderer::GetEngine() const
{
    return *m_engine->Get();
}

bool OffscreenRenderer::RenderFrame(WidgetView& view)
{
    WidgetViewPassStrategy strategy(*m_pass, view);
    std::vector<GfxOutputImage> images = {m_output->Acquire()};
    const std::vector<GfxOutputID> ids = {kOutputId};
    std::vector<uint8_t> registered(1, 1);
    const bool rendered = GetEngine().RenderFrame(strategy, images, ids, registered);
    m_output->Present(rendered && registered[0] != 0);
    return rendered && strategy.added;
}

std::optional<std::vector<uint8_t>> OffscreenRenderer::ReadPixels()
{
    return framegraph_test::OffscreenReadBack::ReadRGBA8(*m_output);
}

std::vector<std::string> OffscreenRenderer::Close()
{
    m_closed = true;
    if(m_engine->Get() != nullptr)
    {
        VulkanServiceLocator<FontManager>::Set(GetEngine().GetDevice(), nullptr);
    }
    m_pass.reset();
    m_fonts.reset();
    m_output.reset();
    // The messenger outlives the engine, so the errors of the engine's destruction are counted too.
    m_engine->DestroyEngine();
    const vulkan_test::ValidationMessenger* messenger = m_engine->GetMessenger();
    std::vector<std::string> errors = messenger != nullptr ? messenger->GetErrors() : std::vector<std::string>{};
    m_engine.reset();
    return errors;
}

} // namespace orle::render_tool
