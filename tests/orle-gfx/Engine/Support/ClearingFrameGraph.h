#pragma once

#include "Engine/EngineFrameGraph.h"
#include "Engine/FrameGraphImageID.h"
#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
class FrameContext;
class VulkanDevice;
class VulkanFence;
class VulkanImage;
class VulkanSemaphore;
} // namespace orle

namespace orle::engine_test
{

// What a test shares with the clearing frame graphs of one engine (one per frame context): the colour they clear
// to, the failures they are told to produce, and what they report back, a log of their calls and the number of
// frame fences they waited for.
//
// The settings are plain fields that the test changes while no frame runs; the reports are guarded by `lock`, since
// a test may read them while the render thread runs frames.
struct ClearingFrameGraphControl
{
    // The colour every registered output is cleared to, as Vulkan float clear values (red, green, blue, alpha).
    std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 1.0f};
    // Asked with the index of each registration within a frame (0 for the frame's first); true refuses it.
    std::function<bool(size_t registrationIndex)> refuse;
    bool failCompile = false;
    bool failExecute = false;

    // Appends "<call> <context index>", e.g. "Execute 2".
    void Record(std::string_view call, size_t contextIndex);
    // Counts a fence wait of the graph of the context.
    void RecordFenceWait(size_t contextIndex);

    [[nodiscard]] std::vector<std::string> GetCalls() const;
    void ClearCalls();
    // Fence waits of one context's graph, and of all of them.
    [[nodiscard]] uint64_t GetFenceWaits(size_t contextIndex) const;
    [[nodiscard]] uint64_t GetTotalFenceWaits() const;

    mutable std::mutex lock;
    // Guarded by `lock`: "Register n", "AddPass n", "Compile n", "Execute n" and "Wait n" in call order, n the
    // context index.
    std::vector<std::string> calls;
    // Guarded by `lock`: per context index, the WaitForCompletion calls that waited for a submitted frame's fence.
    std::vector<uint64_t> fenceWaits;
};

// Stands in for the frame-graph layer in the engine's tests: the smallest frame that renders into real outputs. It
// takes the external outputs the engine registers and, when executed, records one command buffer (from the frame
// context's transient allocator) that clears every registered image to the control's colour and leaves it in the
// layout its output asked for, then submits it on the graphics queue, signalling each output's ready semaphore and
// the graph's fence, which WaitForCompletion waits for. It checks registrations the way the real graph does (image
// type, final layout, queue family) with the same messages, and refuses what the control tells it to. Passes are no
// part of its frame: it records none and runs none, and deletes the ones it adopts at the end of the frame, as the
// real graph does.
//
// Owns the frame's fence, registrations and adopted passes; points to the device, the frame context and the control,
// which outlive it. Used by the render thread only, like the real graph.
class ClearingFrameGraph final : public EngineFrameGraph
{
public:
    // The error a registration refused through ClearingFrameGraphControl::refuse logs.
    static constexpr std::string_view kRefusalMessage =
        "FrameGraph external output registration failed, the test refused the output.";
    static constexpr std::string_view kCompileFailureMessage =
        "FrameGraph compilation failed, no outputs have been registered.";
    static constexpr std::string_view kExecuteFailureMessage = "FrameGraph execution failed.";

    // One accepted external output, as it was registered.
    struct Registration
    {
        const VulkanImage* image = nullptr;     // not owned
        VulkanSemaphore* outputReady = nullptr; // not owned
        vk::ImageLayout finalLayout = vk::ImageLayout::eUndefined;
        uint64_t presentFamily = 0;
        float scale = 1.0f;
    };

    ClearingFrameGraph(VulkanDevice& device, FrameContext& frameContext, ClearingFrameGraphControl& control,
                       size_t contextIndex);
    // Waits for a frame still in flight, so its fence is never destroyed while pending.
    ~ClearingFrameGraph() override;

    ClearingFrameGraph(const ClearingFrameGraph&) = delete;
    ClearingFrameGraph& operator=(const ClearingFrameGraph&) = delete;

    // {registration index within the frame, 1}, or the empty identifier after a logged refusal.
    [[nodiscard]] FrameGraphImageID RegisterExternalOutput(const VulkanImage& image, VulkanSemaphore* outputReady,
                                                           vk::ImageLayout finalLayout, uint64_t presentFamily,
                                                           float scale) override;
    // Runs nothing of the pass; the empty identifier.
    FrameGraphImageID AddPass(RenderPass& pass) override;
    // Keeps the pass until WaitForCompletion, which deletes it; the empty identifier.
    FrameGraphImageID AdoptPass(RenderPass* pass, PassDeleter deleter) override;
    // False after kCompileFailureMessage when nothing was registered or the control says so; otherwise makes the
    // frame's fence.
    [[nodiscard]] bool Compile() override;
    // Records and submits the clears; false after a logged error (kExecuteFailureMessage when the control says so).
    [[nodiscard]] bool Execute() override;
    // Waits for the submitted frame's fence without a time limit, destroys it, forgets the registrations and deletes
    // the adopted passes.
    void WaitForCompletion() override;

    [[nodiscard]] const std::vector<Registration>& GetRegistrations() const { return m_registrations; }
    [[nodiscard]] size_t GetContextIndex() const { return m_contextIndex; }

private:
    // Waits for the fence when a frame was submitted with it; then destroys it.
    void FinishFrame();

    VulkanDevice* m_device;               // not owned
    FrameContext* m_frameContext;         // not owned
    ClearingFrameGraphControl* m_control; // not owned
    size_t m_contextIndex;
    size_t m_registrationCalls = 0; // of this frame, refused ones included
    std::vector<Registration> m_registrations;
    std::vector<std::unique_ptr<RenderPass, PassDeleter>> m_adoptedPasses;
    std::unique_ptr<VulkanFence> m_fence;
    bool m_fenceSubmitted = false;
};

} // namespace orle::engine_test
