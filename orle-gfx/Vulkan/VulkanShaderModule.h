#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orle
{

class VulkanDevice;

// One VkShaderModule with the stage the shader system chose for it and a copy of its SPIR-V words (kept for
// reflection and for rebuilding pipelines). Owns the module, which it destroys, and the copy; points to the device.
// Created by the shader system on any thread and read-only afterwards.
class VulkanShaderModule
{
public:
    // None after a logged failure; empty code is refused, as no driver can make a module of it.
    [[nodiscard]] static std::unique_ptr<VulkanShaderModule>
    Create(const VulkanDevice& device, VkShaderStageFlagBits stage, std::span<const uint32_t> code);
    ~VulkanShaderModule();

    VulkanShaderModule(const VulkanShaderModule&) = delete;
    VulkanShaderModule& operator=(const VulkanShaderModule&) = delete;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkShaderStageFlagBits GetStage() const { return m_stage; }
    [[nodiscard]] const std::vector<uint32_t>& GetCode() const { return m_code; }
    [[nodiscard]] VkShaderModule GetHandle() const { return m_handle; }

private:
    VulkanShaderModule(const VulkanDevice& device, VkShaderStageFlagBits stage, std::span<const uint32_t> code);

    const VulkanDevice* m_device; // not owned
    VkShaderStageFlagBits m_stage;
    std::vector<uint32_t> m_code;
    VkShaderModule m_handle = VK_NULL_HANDLE;
};

} // namespace orle
