#pragma once

#include <memory>

namespace orle
{

class GraphicsEngine;

namespace vulkan_test
{
class ValidationMessenger;
}

// True when the environment asks a GUI tool for the validation layer: VK_INSTANCE_LAYERS names it, or
// ORLE_VULKAN_VALIDATION is "1".
[[nodiscard]] bool IsToolValidationRequested();

// The engine a GUI tool draws its Vulkan views with: the GPU the environment names, the real shader manager,
// pipeline manager and frame graph, what presenting to X windows needs and, when validation is given, the validation
// layer reporting into it (chained at the instance's creation, attached for the engine's life, detached just before
// the instance goes). product names the tool to Vulkan. Null after a logged failure.
[[nodiscard]] std::unique_ptr<GraphicsEngine> CreateToolEngine(const char* product,
                                                               vulkan_test::ValidationMessenger* validation);

} // namespace orle
