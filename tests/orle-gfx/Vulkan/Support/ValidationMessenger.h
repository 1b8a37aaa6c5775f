#pragma once

#include "Vulkan/VulkanHpp.h"

#include <mutex>
#include <string>
#include <vector>

namespace orle
{
class VulkanInstance;
}

namespace orle::vulkan_test
{

// Fails the running test on every error the Khronos validation layer reports (from any thread), except the one
// error the library causes on purpose (see the .cpp). Chained at instance creation, so that creation and
// destruction are checked too, and created on the instance afterwards for everything in between.
class ValidationMessenger
{
public:
    ValidationMessenger();
    ~ValidationMessenger();

    ValidationMessenger(const ValidationMessenger&) = delete;
    ValidationMessenger& operator=(const ValidationMessenger&) = delete;

    // To chain into VkInstanceCreateInfo (through VulkanInstanceOptions::createInfoNext).
    [[nodiscard]] const VkDebugUtilsMessengerCreateInfoEXT* GetCreateInfo() const { return &m_createInfo; }

    [[nodiscard]] bool Attach(const VulkanInstance& instance);
    void Detach();

    // Errors seen so far (ignored ones not counted), with their texts.
    [[nodiscard]] std::vector<std::string> GetErrors() const;
    [[nodiscard]] size_t GetErrorCount() const;
    // While set, errors are only recorded, not turned into test failures (for a test that provokes one on purpose).
    void SetExpectErrors(bool expect);

private:
    static VkBool32 VKAPI_PTR OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                        VkDebugUtilsMessageTypeFlagsEXT types,
                                        const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

    VkDebugUtilsMessengerCreateInfoEXT m_createInfo{};
    const VulkanInstance* m_instance = nullptr; // not owned
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    mutable std::mutex m_lock;
    std::vector<std::string> m_errors;
    bool m_expectErrors = false;
};

} // namespace orle::vulkan_test
