#pragma once

#include "Engine/RenderPassSource.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanRenderPass.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orle::engine_test
{

// What the pipeline manager is to the per-frame allocator: one render pass per distinct layout, kept until the keeper
// goes. Owns the render passes; points to the device. Any recording thread may ask (under its lock).
class RenderPassKeeper final : public RenderPassSource
{
public:
    explicit RenderPassKeeper(const VulkanDevice& device)
        : m_device(&device)
    {
    }

    const VulkanRenderPass* GetOrCreateRenderPass(const RenderPassLayout& layout) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for(const std::unique_ptr<VulkanRenderPass>& renderPass : m_renderPasses)
        {
            if(renderPass->GetLayout() == layout)
            {
                return renderPass.get();
            }
        }
        std::unique_ptr<VulkanRenderPass> renderPass = VulkanRenderPass::Create(*m_device, layout);
        if(!renderPass)
        {
            return nullptr;
        }
        m_renderPasses.push_back(std::move(renderPass));
        return m_renderPasses.back().get();
    }

    [[nodiscard]] size_t GetCount() const { return m_renderPasses.size(); }

private:
    const VulkanDevice* m_device; // not owned
    std::mutex m_lock;
    std::vector<std::unique_ptr<VulkanRenderPass>> m_renderPasses;
};

} // namespace orle::engine_test
