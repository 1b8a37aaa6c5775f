/*
 * Measures three costs of the presentation path on the machine's Vulkan driver: one
 * acquire-clear-present frame in an X window on a private Xvfb server, render-pass creation, and
 * graphics-pipeline creation. Each benchmark opens its own instance and device through
 * BenchVulkanDevice and skips with an error, rather than failing, when a server, device, window,
 * swapchain or shader is missing. Objects made before the timing loop are shared by every
 * iteration, and only the work inside the loop is timed.
 */
#include "../Support/BenchVulkanDevice.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/SwapChainClearLoop.h"
#include "Support/XvfbServer.h"

#include "Core/MainThread.h"
#include "Shaders/PipelineTest_frag.h"
#include "Shaders/PipelineTest_vert.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanGraphicsPipelineBuilder.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanShaderModule.h"
#include "Window/GfxWindowX11.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace orle::window_test
{
namespace
{

using vulkan_test::BenchVulkanDevice;
using vulkan_test::HeadlessVulkanContext;

// A device that can present to X11 windows.
BenchVulkanDevice OpenPresentingDevice()
{
    // An instance without both surface extensions is not created, so Open then gives a null device
    // and the benchmark below skips.
    VulkanInstanceRequirements requirements;
    requirements.AddRequiredExtension("VK_KHR_surface");
    requirements.AddRequiredExtension("VK_KHR_xlib_surface");
    return BenchVulkanDevice::Open(std::move(requirements), HeadlessVulkanContext::MakeDeviceRequirements(true));
}

// One frame of an 800x600 output window that presents without waiting for vertical blank: acquire, clear, present.
void BM_AcquireClearPresent(benchmark::State& state)
{
    (void)MainThread::GetInstance();
    std::unique_ptr<XvfbServer> server = XvfbServer::Start(1024, 768);
    // Without a server an empty BenchVulkanDevice is used; its null device lets the one check
    // below cover both failures.
    const BenchVulkanDevice gpu = server ? OpenPresentingDevice() : BenchVulkanDevice{};
    if(gpu.device == nullptr)
    {
        state.SkipWithError("no X server or no Vulkan device that can present");
        return;
    }
    // The rectangle 100,100 to 900,700 is 800x600, which fits inside the 1024x768 screen of the
    // server.
    GfxWindowX11 window({100, 100, 900, 700}, String("Presentation benchmark"), true, 96.0f);
    if(!window.Create(0, server->GetDisplayName().c_str()))
    {
        state.SkipWithError("no window");
        return;
    }
    window.Show();
    SwapChainSettings settings;
    // The check below skips unless the swapchain made with these settings presents in immediate
    // mode, so frame times are not tied to the display's refresh.
    settings.presentMode = {false, false};
    std::unique_ptr<VulkanSwapChain> swapChain = window.CreateSwapChain(Logger::GetInstance(), *gpu.device, settings);
    std::unique_ptr<SwapChainClearLoop> loop =
        swapChain ? SwapChainClearLoop::Create(*gpu.device, *swapChain, VkClearColorValue{{0.2f, 0.4f, 0.6f, 1.0f}})
                  : nullptr;
    // A null loop also covers a swapchain that could not be made, so the swapchain is only
    // dereferenced when it exists.
    if(!loop || swapChain->GetPresentMode() != vk::PresentModeKHR::eImmediate)
    {
        state.SkipWithError("no swapchain with immediate presentation");
        return;
    }
    for(auto _ : state)
    {
        if(!loop->RunFrame())
        {
            state.SkipWithError("a frame failed");
            break;
        }
        // Pumped inside the timed loop, so handling the window's events counts in each frame's
        // time.
        window.Pump();
    }
    // The loop was made on the swapchain and is released before it, and both before the window and
    // device declared earlier.
    loop.reset();
    swapChain.reset();
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Timed by the wall clock, so time the thread spends waiting in acquire or present counts.
BENCHMARK(BM_AcquireClearPresent)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// Render-pass creation, single-sampled and with a four-sample attachment resolved into it (argument: samples).
void BM_CreateRenderPass(benchmark::State& state)
{
    const BenchVulkanDevice gpu = BenchVulkanDevice::OpenOrSkip(state);
    if(gpu.device == nullptr)
    {
        return;
    }
    // One BGRA8 colour attachment, cleared on load and left in shader-read layout; the sample
    // count comes from the argument.
    const RenderPassLayout layout{
        uint32_t(state.range(0)),
        {{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal, vk::AttachmentLoadOp::eClear}},
        std::nullopt};
    for(auto _ : state)
    {
        // Released at the end of each iteration, so the figure includes destroying the render pass
        // as well as creating it.
        std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(*gpu.device, layout);
        if(!renderPass)
        {
            state.SkipWithError("render pass creation failed");
            break;
        }
    }
}
// The arguments are the flag values 1 and 4, which equal the sample counts, so state.range(0) is
// used as the count directly.
BENCHMARK(BM_CreateRenderPass)->Arg(VK_SAMPLE_COUNT_1_BIT)->Arg(VK_SAMPLE_COUNT_4_BIT)->Unit(benchmark::kMicrosecond);

// Graphics pipeline creation from state values, without a pipeline cache (what a first run pays per pipeline).
void BM_CreateGraphicsPipeline(benchmark::State& state)
{
    const BenchVulkanDevice gpu = BenchVulkanDevice::OpenOrSkip(state);
    if(gpu.device == nullptr)
    {
        return;
    }
    VulkanDevice& device = *gpu.device;
    // Shaders and render pass are made once outside the loop; only the pipeline is rebuilt per
    // iteration.
    std::unique_ptr<VulkanShaderModule> vertex =
        VulkanShaderModule::Create(device, VK_SHADER_STAGE_VERTEX_BIT, k_PipelineTest_vert);
    std::unique_ptr<VulkanShaderModule> fragment =
        VulkanShaderModule::Create(device, VK_SHADER_STAGE_FRAGMENT_BIT, k_PipelineTest_frag);
    const RenderPassLayout layout{
        VK_SAMPLE_COUNT_1_BIT,
        {{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal, vk::AttachmentLoadOp::eClear}},
        std::nullopt};
    std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(device, layout);
    if(!vertex || !fragment || !renderPass)
    {
        state.SkipWithError("no shaders or render pass");
        return;
    }
    VertexStreamFormat stream;
    // 20 bytes per vertex: 12 for the three floats of attribute 0 and 8 for the two of attribute
    // 1.
    stream.stride = 20;
    stream.attributes = {{0, VertexAttributeType::FLOAT3, 12}, {1, VertexAttributeType::FLOAT2, 8}};
    for(auto _ : state)
    {
        // A fresh builder per iteration, so no state carries over from the previous pipeline.
        VulkanGraphicsPipelineBuilder builder(device);
        builder.SetSpecializationConstants({{{0, 1.0f}}});
        (void)builder.SetShader(VK_SHADER_STAGE_VERTEX_BIT, vertex->GetHandle());
        (void)builder.SetShader(VK_SHADER_STAGE_FRAGMENT_BIT, fragment->GetHandle());
        builder.AddVertexStream(stream);
        builder.SetRenderState(RenderState{}, 1);
        // The pipeline is destroyed with the builder at the end of each iteration, and destruction
        // is timed too.
        std::unique_ptr<VulkanPipeline> pipeline = builder.Create(*renderPass, nullptr);
        if(!pipeline)
        {
            state.SkipWithError("pipeline creation failed");
            break;
        }
    }
}
BENCHMARK(BM_CreateGraphicsPipeline)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle::window_test
