#pragma once

#include "Vulkan/VulkanHpp.h"

#include <atomic>
#include <cstddef>

namespace orle
{
class VulkanInstance;
}

namespace orle::vulkan_view_demo
{

// Writes every warning and error of the Khronos validation layer to standard error, from whichever thread the layer
// reports on, and counts the errors, so that the demo can end with a failure status when there was one. Chained at
// the instance's creation (creation and destruction are checked too) and attached to the instance afterwards for
// everything in between; detached just before the instance goes. Owns its messenger; points to the instance while
// attached.
class ValidationLog
{
public:
    ValidationLog();
    ~ValidationLog();

    ValidationLog(const ValidationLog&) = delete;
    ValidationLog& operator=(const ValidationLog&) = delete;

    // True when the environment asks for the validation layer: VK_INSTANCE_LAYERS names it, or
    // ORLE_VULKAN_VALIDATION is "1".
    [[nodiscard]] static bool IsRequested();

    // To chain into VkInstanceCreateInfo (through VulkanInstanceOptions::createInfoNext).
    [[nodiscard]] const VkDebugUtilsMessengerCreateInfoEXT* GetCreateInfo() const { return &m_createInfo; }

    [[nodiscard]] bool Attach(const VulkanInstance& instance);
    void Detach();

    // Errors reported so far, the ignored one excepted. Any thread.
    [[nodiscard]] size_t GetErrorCount() const { return m_errors.load(); }

private:
    static VkBool32 VKAPI_PTR OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                        VkDebugUtilsMessageTypeFlagsEXT types,
                                        const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

    VkDebugUtilsMessengerCreateInfoEXT m_createInfo{};
    const VulkanInstance* m_instance = nullptr; // not owned
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    std::atomic<size_t> m_errors{0};
};

} // namespace orle::vulkan_view_demo
