#pragma once

#include "Core/MainThread.h"
#include "Engine/FrameContext.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/ImageManager.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Engine/RenderStrategy.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/RenderPass.h"
#include "Support/FrameGraphTestEngine.h"
#include "Support/OffscreenReadBack.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orle::framegraph_test
{

// A pass whose set-up and hooks are the test's: the set-up runs `setup` (none: nothing declared) and Render runs
// `render` (none: nothing recorded, so a cleared attachment reads back its clear colour).
class TestPass final : public RenderPass
{
public:
    explicit TestPass(std::function<void(PassBuilder&, FrameData&)> setup = {},
                      std::function<void(PassProcessorGfx&)> render = {})
        : m_setup(std::move(setup))
        , m_render(std::move(render))
    {
    }

    void Setup(PassBuilder& builder, FrameData& frameData) override
    {
        ++setupCalls;
        if(m_setup)
        {
            m_setup(builder, frameData);
        }
    }

    void Render(PassProcessorGfx& processor, FrameData& /*frameData*/) override
    {
        ++renderCalls;
        if(m_render)
        {
            m_render(processor);
        }
    }

    [[nodiscard]] const char* GetName() const override { return "Test Pass"; }

    int setupCalls = 0;
    int renderCalls = 0;

private:
    std::function<void(PassBuilder&, FrameData&)> m_setup;
    std::function<void(PassProcessorGfx&)> m_render;
};

// A float clear colour in 0..1 per channel.
[[nodiscard]] inline vk::ClearValue ClearColour(float red, float green, float blue, float alpha)
{
    return vk::ClearValue(vk::ClearColorValue(red, green, blue, alpha));
}

// A set-up that declares one image as a colour attachment, cleared when a value is given.
[[nodiscard]] inline std::function<void(PassBuilder&, FrameData&)> UseImage(FrameGraphImageID image,
                                                                            std::optional<vk::ClearValue> clear)
{
    return [image, clear](PassBuilder& builder, FrameData& /*frameData*/)
    {
        (void)builder.UseOutputImage(image, clear, vk::PipelineStageFlagBits2::eColorAttachmentOutput);
    };
}

// A 2D RGBA8 format of the given size for graph images.
[[nodiscard]] inline ImageFormat MakeColourFormat(uint32_t width, uint32_t height,
                                                  vk::Format format = vk::Format::eR8G8B8A8Unorm)
{
    ImageFormat result;
    result.type = ImageType::Type2D;
    result.width = width;
    result.height = height;
    result.format = format;
    return result;
}

// An engine with the real frame graph on the software GPU with validation, and offscreen outputs the test adds.
// Frames run as the render thread runs them (acquire, the engine's frame step, present); a graph of the test's own
// over a frame context of its own lets a test drive one graph call by call.
class FrameGraphGpuTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { (void)MainThread::GetInstance(); }

    void SetUp() override { CreateEngine({}); }

    void TearDown() override
    {
        DestroyOwnGraph();
        m_outputs.clear();
        m_engine.reset();
    }

    void CreateEngine(engine_test::TestEngineOptions options)
    {
        DestroyOwnGraph();
        m_outputs.clear();
        m_engine.reset();
        m_engine = CreateFrameGraphTestEngine(std::move(options));
        ASSERT_NE(m_engine->Get(), nullptr);
    }

    GfxOutputOffscreen& AddOutput(uint32_t width, uint32_t height, float scale = 1.0f)
    {
        GfxOutputCreateInfoOffscreen createInfo(GfxOutputTypeID{1, 1}, *Engine().GetImageManager());
        createInfo.width = width;
        createInfo.height = height;
        createInfo.scale = scale;
        std::unique_ptr<GfxOutputOffscreen> output =
            GfxOutputOffscreen::Create(*Engine().GetDevice(), *Engine().GetImageManager(), createInfo);
        EXPECT_NE(output, nullptr);
        m_outputs.push_back(std::move(output));
        return *m_outputs.back();
    }

    // One frame over every output, with the passes `build` adds: acquire, the frame step, present.
    bool RunFrame(const std::function<void(FrameGraphBuilder&, FrameData&)>& build)
    {
        Strategy strategy(build);
        std::vector<GfxOutputImage> images;
        std::vector<GfxOutputID> ids;
        for(size_t index = 0; index < m_outputs.size(); ++index)
        {
            images.push_back(m_outputs[index]->Acquire());
            ids.push_back(GfxOutputID{index, 1});
        }
        std::vector<uint8_t> registered(images.size(), 1);
        const bool rendered = Engine().RenderFrame(strategy, images, ids, registered);
        for(size_t index = 0; index < m_outputs.size(); ++index)
        {
            m_outputs[index]->Present(rendered && registered[index] != 0);
        }
        return rendered;
    }

    // A graph of the test's own over a frame context of its own (made on first use).
    FrameGraph& OwnGraph()
    {
        if(!m_ownContext)
        {
            GraphicsEngine& engine = Engine();
            m_ownContext = std::make_unique<FrameContext>(*engine.GetDevice(), *engine.GetBufferManager(),
                                                          *engine.GetPipelineManager(), engine.GetGarbageBins());
            auto graph = std::make_unique<FrameGraph>(*engine.GetDevice(), *m_ownContext,
                                                      EngineServices::FromEngine(engine), engine.GetTaskProcessor());
            m_ownGraph = graph.get();
            m_ownContext->SetFrameGraph(std::move(graph));
        }
        return *m_ownGraph;
    }

    // Ends the own graph's frame as the engine ends a context's frame: wait, then reset the per-frame objects.
    void FinishOwnFrame()
    {
        if(m_ownGraph != nullptr)
        {
            m_ownGraph->WaitForCompletion();
            m_ownContext->ResetFrameData();
            m_ownContext->GetTransientAllocator().Reset();
        }
    }

    // Registers an offscreen output with the own graph as the engine does.
    FrameGraphImageID RegisterOutput(GfxOutputOffscreen& output, float scale = 1.0f)
    {
        const GfxOutputImage image = output.Acquire();
        return OwnGraph().RegisterExternalOutput(*image.image, image.outputReady, vk::ImageLayout(image.finalLayout),
                                                 image.presentFamily, scale);
    }

    [[nodiscard]] uint32_t GraphicsFamily() const
    {
        return Engine().GetDevice()->GetGraphicsQueueFamily()->GetFamilyIndex();
    }

    [[nodiscard]] GraphicsEngine& Engine() const { return *m_engine->Get(); }

    std::unique_ptr<engine_test::TestEngine> m_engine;
    std::vector<std::unique_ptr<GfxOutputOffscreen>> m_outputs;

private:
    class Strategy final : public RenderStrategy
    {
    public:
        explicit Strategy(const std::function<void(FrameGraphBuilder&, FrameData&)>& build)
            : m_build(&build)
        {
        }

        void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override
        {
            if(*m_build)
            {
                (*m_build)(builder, frameData);
            }
        }

    private:
        const std::function<void(FrameGraphBuilder&, FrameData&)>* m_build; // not owned
    };

    void DestroyOwnGraph()
    {
        FinishOwnFrame();
        m_ownGraph = nullptr;
        m_ownContext.reset();
    }

    std::unique_ptr<FrameContext> m_ownContext;
    FrameGraph* m_ownGraph = nullptr; // owned by m_ownContext
};

} // namespace orle::framegraph_test
