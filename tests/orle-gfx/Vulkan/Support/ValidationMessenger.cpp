#include "Support/ValidationMessenger.h"

#include "Vulkan/VulkanInstance.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orle::vulkan_test
{

namespace
{

// The library always chains the layer-settings structure to instance creation (a newer validation layer reads its
// settings from there). The validation layer of Debian 12 (1.3.239) predates that structure and reports its type as
// unknown in the instance's pNext chain; nothing else is wrong with the creation, so this one report is ignored.
constexpr const char* kIgnoredMessageId = "VUID-VkInstanceCreateInfo-pNext-pNext";

} // namespace

ValidationMessenger::ValidationMessenger()
{
    m_createInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    m_createInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    m_createInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    m_createInfo.pfnUserCallback = &ValidationMessenger::OnMessage;
    m_createInfo.pUserData = this;
}

ValidationMessenger::~ValidationMessenger()
{
    Detach();
}

bool ValidationMessenger::Attach(const VulkanInstance& instance)
{
    const VulkanDispatch& dispatch = instance.GetDispatch();
    if(dispatch.vkCreateDebugUtilsMessengerEXT == nullptr)
    {
        return false;
    }
    m_instance = &instance;
    return dispatch.vkCreateDebugUtilsMessengerEXT(instance.GetHandle(), &m_createInfo, nullptr, &m_messenger) ==
           VK_SUCCESS;
}

void ValidationMessenger::Detach()
{
    if(m_instance != nullptr && m_messenger != VK_NULL_HANDLE)
    {
        m_instance->GetDispatch().vkDestroyDebugUtilsMessengerEXT(m_instance->GetHandle(), m_messenger, nullptr);
    }
    m_messenger = VK_NULL_HANDLE;
    m_instance = nullptr;
}

std::vector<std::string> ValidationMessenger::GetErrors() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_errors;
}

size_t ValidationMessenger::GetErrorCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_errors.size();
}

void ValidationMessenger::SetExpectErrors(bool expect)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_expectErrors = expect;
}

VkBool32 VKAPI_PTR ValidationMessenger::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                  VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    auto* messenger = static_cast<ValidationMessenger*>(user);
    const char* id = data->pMessageIdName != nullptr ? data->pMessageIdName : "";
    const char* text = data->pMessage != nullptr ? data->pMessage : "";
    if(severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
    {
        // Warnings (performance hints and the like) are shown, not counted.
        std::fprintf(stderr, "validation warning: %s\n", text);
        return VK_FALSE;
    }
    if(std::strcmp(id, kIgnoredMessageId) == 0)
    {
        return VK_FALSE;
    }
    bool expected = false;
    {
        std::lock_guard<std::mutex> guard(messenger->m_lock);
        messenger->m_errors.emplace_back(text);
        expected = messenger->m_expectErrors;
    }
    if(!expected)
    {
        ADD_FAILURE() << "Vulkan validation error: " << text;
    }
    return VK_FALSE;
}

} // namespace orle::vulkan_test
