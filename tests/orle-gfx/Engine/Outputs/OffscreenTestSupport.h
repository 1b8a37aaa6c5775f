#pragma once

#include "Engine/BufferManager.h"
#include "Engine/EngineShaderManager.h"
#include "Engine/FrameContext.h"
#include "Engine/FrameGraphImageID.h"
#include "Engine/GarbageBinList.h"
#include "Engine/ImageManager.h"
#include "Engine/InlineGfxTaskProcessor.h"
#include "Engine/Outputs/GfxOutput.h"
#include "Engine/Outputs/GfxOutputImage.h"
#include "Support/ClearingFrameGraph.h"
#include "Support/PipelineManagerDouble.h"
#include "Vulkan/VulkanDevice.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace orle::engine_test
{

// The texel bytes a clear to these float values leaves in an 8-bit unsigned normalised channel (values the tests
// pick so that the conversion is exact).
[[nodiscard]] inline std::array<uint8_t, 4> ToUnorm8(const std::array<float, 4>& colour)
{
    std::array<uint8_t, 4> bytes{};
    for(size_t channel = 0; channel < bytes.size(); ++channel)
    {
        bytes[channel] = uint8_t(colour[channel] * 255.0f + 0.5f);
    }
    return bytes;
}

// True when every texel of `pixels` holds `texel`, byte for byte.
[[nodiscard]] inline bool AllTexelsEqual(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& texel)
{
    if(texel.empty() || pixels.size() % texel.size() != 0)
    {
        return false;
    }
    for(size_t offset = 0; offset < pixels.size(); offset += texel.size())
    {
        if(std::memcmp(pixels.data() + offset, texel.data(), texel.size()) != 0)
        {
            return false;
        }
    }
    return true;
}

// The parts of the engine that frames of the clearing frame graph need, built without the engine, so that the
// outputs and the graph are tested on their own: the image and buffer managers on one garbage-bin list, the
// pipeline manager double as the render-pass source, and three frame contexts with a clearing graph each (context
// indices 0, 1, 2) sharing one control. RenderImages and RenderFrame run the engine's frame step on them in turn.
class OffscreenFrameRig
{
public:
    explicit OffscreenFrameRig(VulkanDevice& device)
        : m_device(&device)
        , m_images(ImageManager::Create(device, m_bins))
        , m_buffers(std::make_unique<BufferManager>(device, m_bins))
        , m_pipelines(std::make_unique<PipelineManagerDouble>(device, m_shaders, m_tasks))
    {
        (void)m_bins.Register(*m_buffers);
        for(size_t index = 0; index < m_contexts.size(); ++index)
        {
            m_contexts[index] = std::make_unique<FrameContext>(device, *m_buffers, *m_pipelines, m_bins);
            m_contexts[index]->SetFrameGraph(
                std::make_unique<ClearingFrameGraph>(device, *m_contexts[index], m_control, index));
        }
    }

    // Ends the frames in flight (each graph waits for its fence when destroyed) before the managers go.
    ~OffscreenFrameRig()
    {
        for(std::unique_ptr<FrameContext>& context : m_contexts)
        {
            context.reset();
        }
        (void)m_device->WaitIdle();
        m_pipelines.reset();
        m_bins.Unregister(*m_buffers);
        m_buffers.reset();
        m_images.reset();
    }

    OffscreenFrameRig(const OffscreenFrameRig&) = delete;
    OffscreenFrameRig& operator=(const OffscreenFrameRig&) = delete;

    [[nodiscard]] bool IsComplete() const { return m_images != nullptr; }
    [[nodiscard]] ImageManager& Images() const { return *m_images; }
    [[nodiscard]] ClearingFrameGraphControl& Control() { return m_control; }
    [[nodiscard]] ClearingFrameGraph& Graph(size_t index) const
    {
        return static_cast<ClearingFrameGraph&>(*m_contexts[index]->GetFrameGraph());
    }
    [[nodiscard]] PipelineManagerDouble& Pipelines() const { return *m_pipelines; }

    // The engine's frame step on the next context of the ring for images acquired by the output manager: waits for
    // the context's previous frame, registers every valid image (clearing the `registered` entry of those the graph
    // refused), compiles and executes. True when the frame was compiled and executed.
    bool RenderImages(const std::vector<GfxOutputImage>& images, std::vector<uint8_t>& registered)
    {
        FrameContext& context = *m_contexts[m_ringIndex];
        m_ringIndex = (m_ringIndex + 1) % m_contexts.size();
        EngineFrameGraph& graph = *context.GetFrameGraph();
        graph.WaitForCompletion();
        context.ResetFrameData();
        context.GetTransientAllocator().Reset();
        m_bins.CollectAll();

        registered.assign(images.size(), 0);
        bool anyAcquired = false;
        for(size_t index = 0; index < images.size(); ++index)
        {
            const GfxOutputImage& image = images[index];
            if(!image.valid)
            {
                continue;
            }
            anyAcquired = true;
            const FrameGraphImageID id = graph.RegisterExternalOutput(
                *image.image, image.outputReady, vk::ImageLayout(image.finalLayout), image.presentFamily, image.scale);
            registered[index] = id.IsEmpty() ? 0 : 1;
        }
        return anyAcquired && graph.Compile() && graph.Execute();
    }

    // The same for outputs acquired and presented here, as the output manager would: each output is presented as
    // rendered only when the frame graph took it and the frame was rendered.
    bool RenderFrame(const std::vector<GfxOutput*>& outputs)
    {
        std::vector<GfxOutputImage> images;
        for(GfxOutput* output : outputs)
        {
            images.push_back(output->Acquire());
        }
        std::vector<uint8_t> registered;
        const bool rendered = RenderImages(images, registered);
        for(size_t index = 0; index < outputs.size(); ++index)
        {
            outputs[index]->Present(rendered && registered[index] != 0);
        }
        return rendered;
    }

private:
    // The pipeline manager double only keeps a reference to its shader manager.
    class NoShaders final : public EngineShaderManager
    {
    public:
        [[nodiscard]] String GetStatisticsText() override { return {}; }
    };

    VulkanDevice* m_device; // not owned
    GarbageBinList m_bins;
    InlineGfxTaskProcessor m_tasks;
    NoShaders m_shaders;
    ClearingFrameGraphControl m_control;
    std::unique_ptr<ImageManager> m_images;
    std::unique_ptr<BufferManager> m_buffers;
    std::unique_ptr<PipelineManagerDouble> m_pipelines;
    std::array<std::unique_ptr<FrameContext>, 3> m_contexts;
    size_t m_ringIndex = 0;
};

} // namespace orle::engine_test
