/*
 * Wraps one SPIR-V module. Create refuses empty code, copies the words into the object, and hands
 * the driver that copy, so the caller's span may go away afterwards. The destructor destroys the
 * module only when one was made.
 */
#include "Vulkan/VulkanShaderModule.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"

namespace orle
{

std::unique_ptr<VulkanShaderModule> VulkanShaderModule::Create(const VulkanDevice& device, VkShaderStageFlagBits stage,
                                                               std::span<const uint32_t> code)
{
    // Checked before anything is allocated, so empty input costs no object and no driver call.
    if(code.empty())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating new shader module: the SPIR-V code is empty.");
        return nullptr;
    }

    // The constructor copies the code, and pCode below points into that owned copy rather than
    // into the caller's span.
    std::unique_ptr<VulkanShaderModule> module(new VulkanShaderModule(device, stage, code));
    const VkShaderModuleCreateInfo createInfo{
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .codeSize = module->m_code.size() * sizeof(uint32_t),
        .pCode = module->m_code.data(),
    };
    const VkResult result =
        device.GetDispatch().vkCreateShaderModule(device.GetHandle(), &createInfo, nullptr, &module->m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating new shader module: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return module;
}

VulkanShaderModule::VulkanShaderModule(const VulkanDevice& device, VkShaderStageFlagBits stage,
                                       std::span<const uint32_t> code)
    : m_device(&device)
    , m_stage(stage)
    , m_code(code.begin(), code.end())
{
}

VulkanShaderModule::~VulkanShaderModule()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyShaderModule(m_device->GetHandle(), m_handle, nullptr);
    }
}

} // namespace orle
