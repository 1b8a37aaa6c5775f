/*
 * Routes the validation layer's warnings and errors through one callback. The constructor fills a
 * single create info whose user data is this object, used both when chained into instance creation
 * and by Attach for the messenger after it. OnMessage prints warnings, drops one known error ID,
 * and prints and atomically counts every other error. Detach, also run by the destructor, clears
 * both pointers, so a second call does nothing.
 */
#include "ValidationLog.h"

#include "Vulkan/VulkanInstance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orle::vulkan_view_demo
{

namespace
{

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
// The instance always chains the layer-settings structure, which the validation layer of Debian 12 (1.3.239)
// predates and reports as an unknown type in the creation's pNext chain; nothing else is wrong with the creation.
constexpr const char* kIgnoredMessageId = "VUID-VkInstanceCreateInfo-pNext-pNext";

} // namespace

ValidationLog::ValidationLog()
{
    m_createInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    // Verbose and info messages are never requested, so OnMessage sees only warnings and errors.
    m_createInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    m_createInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                               VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    m_createInfo.pfnUserCallback = &ValidationLog::OnMessage;
    // OnMessage casts this back to count errors, so the object must outlive instance creation and
    // the messenger.
    m_createInfo.pUserData = this;
}

ValidationLog::~ValidationLog()
{
    Detach();
}

bool ValidationLog::IsRequested()
{
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    const char* flag = std::getenv("ORLE_VULKAN_VALIDATION");
    // The layer list matches by substring anywhere in it; the flag must be exactly "1".
    return (layers != nullptr && std::strstr(layers, kValidationLayer) != nullptr) ||
           (flag != nullptr && std::strcmp(flag, "1") == 0);
}

bool ValidationLog::Attach(const VulkanInstance& instance)
{
    const VulkanDispatch& dispatch = instance.GetDispatch();
    if(dispatch.vkCreateDebugUtilsMessengerEXT == nullptr)
    {
        return false;
    }
    // Set before the creation call, so after a failure m_messenger stays null and Detach skips the
    // destroy call.
    m_instance = &instance;
    return dispatch.vkCreateDebugUtilsMessengerEXT(instance.GetHandle(), &m_createInfo, nullptr, &m_messenger) ==
           VK_SUCCESS;
}

void ValidationLog::Detach()
{
    if(m_instance != nullptr && m_messenger != VK_NULL_HANDLE)
    {
        m_instance->GetDispatch().vkDestroyDebugUtilsMessengerEXT(m_instance->GetHandle(), m_messenger, nullptr);
    }
    m_messenger = VK_NULL_HANDLE;
    m_instance = nullptr;
}

VkBool32 VKAPI_PTR ValidationLog::OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void* user)
{
    const char* id = data->pMessageIdName != nullptr ? data->pMessageIdName : "";
    const char* text = data->pMessage != nullptr ? data->pMessage : "";
    // Severity bits rise in value, so anything below the error bit is a warning or lower.
    if(severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
    {
        std::fprintf(stderr, "validation warning: %s\n", text);
        return VK_FALSE;
    }
    if(std::strcmp(id, kIgnoredMessageId) == 0)
    {
        return VK_FALSE;
    }
    static_cast<ValidationLog*>(user)->m_errors.fetch_add(1);
    std::fprintf(stderr, "validation error: %s\n", text);
    // VK_FALSE lets the Vulkan call that raised the message go on as normal.
    return VK_FALSE;
}

} // namespace orle::vulkan_view_demo
