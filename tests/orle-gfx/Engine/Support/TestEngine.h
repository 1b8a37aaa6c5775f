#pragma once

#include "Engine/GraphicsEngine.h"
#include "Support/ClearingFrameGraph.h"
#include "Support/ValidationMessenger.h"
#include "Support/VulkanShim.h"

#include <functional>
#include <memory>

namespace orle::engine_test
{

// How a test or benchmark wants its engine: through a shim or the loader, with or without what presenting to X11
// windows needs, with or without the validation layer (benchmarks measure without it). The tests of the layers above
// the engine may add device requirements of their own and replace doubles by their layer's real components.
struct TestEngineOptions
{
    vulkan_test::VulkanShim* shim = nullptr;
    bool presentation = false;
    bool validation = true;
    // Called with the device requirements before the engine adds its own (null: nothing added).
    std::function<void(VulkanDeviceRequirements&)> addDeviceRequirements;
    // Called with the double factories before the engine is made (null: the doubles are used).
    std::function<void(EngineComponentFactories&)> adjustFactories;
};

// A graphics engine made the way the application makes one, with the doubles of the upper layers (the clearing
// frame graph, whose control the test keeps), on the software GPU. With validation, the messenger is chained at
// the instance's creation and attached to the instance for the engine's life, so every validation error fails the
// running test, until the instance's destruction detaches it. Owns the engine, the messenger and the graphs'
// control; destroying it destroys the engine first.
class TestEngine
{
public:
    // The engine may be null afterwards (creation failed and logged why); the object itself always exists.
    [[nodiscard]] static std::unique_ptr<TestEngine> Create(const TestEngineOptions& options = {});
    ~TestEngine();

    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    [[nodiscard]] GraphicsEngine* Get() const { return m_engine.get(); }
    [[nodiscard]] GraphicsEngine* operator->() const { return m_engine.get(); }
    [[nodiscard]] ClearingFrameGraphControl& GetControl() { return *m_control; }
    // Null without validation.
    [[nodiscard]] vulkan_test::ValidationMessenger* GetMessenger() const { return m_messenger.get(); }

    // Destroys the engine now.
    void DestroyEngine();

private:
    TestEngine() = default;

    std::unique_ptr<ClearingFrameGraphControl> m_control;
    std::unique_ptr<vulkan_test::ValidationMessenger> m_messenger;
    std::unique_ptr<GraphicsEngine> m_engine;
};

} // namespace orle::engine_test
