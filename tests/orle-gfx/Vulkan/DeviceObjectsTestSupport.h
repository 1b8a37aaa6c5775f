/*
 * Test support for code that creates Vulkan device objects. RunCommands records and runs a
 * one-shot command buffer on the graphics queue, ScopedDescriptorSetLayout builds and owns a
 * layout from per-type descriptor counts, and FaultyDriverTest is a gtest fixture that puts a shim
 * of overriding functions in front of one headless context per suite. Tests arm failures through
 * Shim(), work on Device(), and read what the descriptor set allocations chained through
 * GetVariableCounts(). The shim and context are static and shared by every test in the suite,
 * while the recorded counts are cleared before each test.
 */
#pragma once

#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orle::vulkan_test
{

// Records commands into a new command buffer, submits it on queue 0 of the graphics family with a fence and waits
// for the fence. False when any step failed (the library has logged why).
template <typename Record>
[[nodiscard]] bool RunCommands(const VulkanDevice& device, Record&& record)
{
    // Without a graphics family there is no queue to submit on, so this reports failure instead of
    // dereferencing null.
    VulkanQueueFamily* family = device.GetGraphicsQueueFamily();
    if(family == nullptr)
    {
        return false;
    }
    // Destruction runs in reverse declaration order: fence, then command buffer, then pool, so the
    // buffer is freed before the pool it came from, on every return path.
    std::unique_ptr<VulkanCommandPool> pool = VulkanCommandPool::Create(device, *family, CommandBufferReset::WithPool);
    // A missing pool yields a null buffer, so the single check below covers both failures.
    std::unique_ptr<VulkanCommandBuffer> commandBuffer = pool ? VulkanCommandBuffer::Create(*pool) : nullptr;
    std::unique_ptr<VulkanFence> fence = VulkanFence::Create(device);
    // Short-circuiting means Begin is called only once both the buffer and the fence exist.
    if(!commandBuffer || !fence || !commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        return false;
    }
    // The callback records between Begin and End and has no way to report failure itself. Only
    // End, Submit and Wait decide the result.
    record(*commandBuffer);
    if(!commandBuffer->End())
    {
        return false;
    }
    // The submission carries this one buffer, and the fence is signalled once it has executed.
    VulkanSubmitInfo submitInfo(commandBuffer.get());
    submitInfo.fence = fence.get();
    // When Submit fails, Wait is skipped. A true result means the fence was waited on before the
    // local pool, buffer and fence go out of scope.
    return family->GetQueue(0).Submit(std::move(submitInfo)) && fence->Wait();
}

// A descriptor set layout with one binding per descriptor type the counts use (binding i for type i, visible to the
// compute stage), destroyed with the object. Types that need an extension or a render pass (input attachments,
// acceleration structures) are not supported.
class ScopedDescriptorSetLayout
{
public:
    ScopedDescriptorSetLayout(const VulkanDevice& device, const DescriptorTypeCounts& counts)
        : m_device(&device)
    {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        // Binding numbers equal type indices, so they can have gaps. For example, counts of 4 at
        // index 1 and 2 at index 3 give bindings 1 and 3 with 4 and 2 descriptors.
        for(uint32_t index = 0; index < DescriptorTypeCounts::kTypeCount; ++index)
        {
            // A type with a zero count gets no binding. All-zero counts give a layout with no
            // bindings.
            if(counts[index] != 0)
            {
                bindings.push_back({index, VkDescriptorType(DescriptorTypeCounts::GetDescriptorType(index)),
                                    counts[index], VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
            }
        }
        const VkDescriptorSetLayoutCreateInfo createInfo{
            .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
            .bindingCount = uint32_t(bindings.size()),
            .pBindings = bindings.data(),
        };
        // EXPECT rather than ASSERT, since a constructor cannot return early. A failed creation
        // marks the test failed and leaves the object alive.
        EXPECT_EQ(device.GetDispatch().vkCreateDescriptorSetLayout(device.GetHandle(), &createInfo, nullptr, &m_layout),
                  VK_SUCCESS);
    }

    ~ScopedDescriptorSetLayout()
    {
        // The device is only pointed to, so it must outlive this object.
        m_device->GetDispatch().vkDestroyDescriptorSetLayout(m_device->GetHandle(), m_layout, nullptr);
    }

    // Copies are deleted so that each layout handle is destroyed by exactly one object.
    ScopedDescriptorSetLayout(const ScopedDescriptorSetLayout&) = delete;
    ScopedDescriptorSetLayout& operator=(const ScopedDescriptorSetLayout&) = delete;

    [[nodiscard]] VkDescriptorSetLayout Get() const { return m_layout; }

private:
    const VulkanDevice* m_device; // not owned
    VkDescriptorSetLayout m_layout = VK_NULL_HANDLE;
};

// The software GPU behind a shim whose creation and allocation calls of the device objects can be made to fail
// (VulkanShim::FailNext with the Vulkan function's name), and which records the variable descriptor count each set
// allocation chained. A failed call never reaches the driver or the validation layer.
//
// The shim's overrides are plain functions, so what they record is process-wide state, reset before every test.
class FaultyDriverTest : public ::testing::Test
{
protected:
    // This runs once before the suite's first test. The overrides are registered before the shim
    // is passed to the context, so the context is created with all of them in place.
    static void SetUpTestSuite()
    {
        s_shim = std::make_unique<VulkanShim>();
        Install(*s_shim);
        s_context = HeadlessVulkanContext::Create({s_shim.get(), true});
    }

    static void TearDownTestSuite()
    {
        // The context goes first because it was created with a pointer to the shim.
        s_context.reset();
        s_shim.reset();
    }

    void SetUp() override
    {
        // ASSERT stops the test here when suite setup could not create the context, before any
        // test body uses Device().
        ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created";
        std::lock_guard<std::mutex> guard(s_lock);
        // This is cleared under the same lock that AllocateDescriptorSets appends under.
        s_variableCounts.clear();
    }

    [[nodiscard]] static VulkanShim& Shim() { return *s_shim; }
    [[nodiscard]] static VulkanDevice& Device() { return s_context->GetDevice(); }

    // For every vkAllocateDescriptorSets so far: the chained variable descriptor count, or none when nothing was
    // chained.
    [[nodiscard]] static std::vector<std::optional<uint32_t>> GetVariableCounts()
    {
        // The copy is taken under the lock, so the caller gets a consistent snapshot.
        std::lock_guard<std::mutex> guard(s_lock);
        return s_variableCounts;
    }

private:
    // The shim stores every override as a generic function pointer. Next casts it back to the
    // typed signature by name.
    template <typename Function>
    static void Add(VulkanShim& shim, const char* name, Function function)
    {
        shim.Override(name, reinterpret_cast<PFN_vkVoidFunction>(function));
    }

    // Only these eleven entry points are intercepted by Install. Any other call passes through
    // without a failure hook.
    static void Install(VulkanShim& shim)
    {
        Add(shim, "vkCreateCommandPool", &CreateCommandPool);
        Add(shim, "vkAllocateCommandBuffers", &AllocateCommandBuffers);
        Add(shim, "vkBeginCommandBuffer", &BeginCommandBuffer);
        Add(shim, "vkEndCommandBuffer", &EndCommandBuffer);
        Add(shim, "vkCreateSemaphore", &CreateSemaphore);
        Add(shim, "vkCreateFence", &CreateFence);
        Add(shim, "vkCreateShaderModule", &CreateShaderModule);
        Add(shim, "vkCreateDescriptorPool", &CreateDescriptorPool);
        Add(shim, "vkAllocateDescriptorSets", &AllocateDescriptorSets);
        Add(shim, "vkCreateQueryPool", &CreateQueryPool);
        Add(shim, "vkGetQueryPoolResults", &GetQueryPoolResults);
    }

    // When the shim reports an armed failure for this name, result holds the code to return.
    [[nodiscard]] static bool Fails(const char* name, VkResult& result)
    {
        return VulkanShim::Current().ConsumeFailure(name, result);
    }

    // This returns the function that the named call forwards to when no failure is armed.
    template <typename Function>
    [[nodiscard]] static Function Next(const char* name)
    {
        return VulkanShim::Current().Next<Function>(name);
    }

    // Every override follows the same pattern. An armed failure returns its code without calling
    // Next, so no object is created and the output handle is left as the caller passed it.
    static VKAPI_ATTR VkResult VKAPI_CALL CreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo* info,
                                                            const VkAllocationCallbacks* allocator, VkCommandPool* pool)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkCreateCommandPool", result)
                   ? result
                   : Next<PFN_vkCreateCommandPool>("vkCreateCommandPool")(device, info, allocator, pool);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice device,
                                                                 const VkCommandBufferAllocateInfo* info,
                                                                 VkCommandBuffer* commandBuffers)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkAllocateCommandBuffers", result)
                   ? result
                   : Next<PFN_vkAllocateCommandBuffers>("vkAllocateCommandBuffers")(device, info, commandBuffers);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer commandBuffer,
                                                             const VkCommandBufferBeginInfo* info)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkBeginCommandBuffer", result)
                   ? result
                   : Next<PFN_vkBeginCommandBuffer>("vkBeginCommandBuffer")(commandBuffer, info);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL EndCommandBuffer(VkCommandBuffer commandBuffer)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkEndCommandBuffer", result) ? result
                                                   : Next<PFN_vkEndCommandBuffer>("vkEndCommandBuffer")(commandBuffer);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateSemaphore(VkDevice device, const VkSemaphoreCreateInfo* info,
                                                          const VkAllocationCallbacks* allocator,
                                                          VkSemaphore* semaphore)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkCreateSemaphore", result)
                   ? result
                   : Next<PFN_vkCreateSemaphore>("vkCreateSemaphore")(device, info, allocator, semaphore);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateFence(VkDevice device, const VkFenceCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkFence* fence)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkCreateFence", result)
                   ? result
                   : Next<PFN_vkCreateFence>("vkCreateFence")(device, info, allocator, fence);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                             const VkAllocationCallbacks* allocator,
                                                             VkShaderModule* module)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkCreateShaderModule", result)
                   ? result
                   : Next<PFN_vkCreateShaderModule>("vkCreateShaderModule")(device, info, allocator, module);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                               const VkAllocationCallbacks* allocator,
                                                               VkDescriptorPool* pool)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkCreateDescriptorPool", result)
                   ? result
                   : Next<PFN_vkCreateDescriptorPool>("vkCreateDescriptorPool")(device, info, allocator, pool);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice device,
                                                                 const VkDescriptorSetAllocateInfo* info,
                                                                 VkDescriptorSet* sets)
    {
        // The pNext chain is walked to its end, so if several variable-count structs are chained,
        // the last one wins. Only the first element of its pDescriptorCounts array is recorded.
        std::optional<uint32_t> variableCount;
        for(auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext)
        {
            if(next->sType == VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO)
            {
                variableCount = reinterpret_cast<const VkDescriptorSetVariableDescriptorCountAllocateInfo*>(next)
                                    ->pDescriptorCounts[0];
            }
        }
        {
            std::lock_guard<std::mutex> guard(s_lock);
            // The count is recorded before the failure check, so an allocation that is made to
            // fail still adds an entry.
            s_variableCounts.push_back(variableCount);
        }
        VkResult result = VK_SUCCESS;
        return Fails("vkAllocateDescriptorSets", result)
                   ? result
                   : Next<PFN_vkAllocateDescriptorSets>("vkAllocateDescriptorSets")(device, info, sets);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateQueryPool(VkDevice device, const VkQueryPoolCreateInfo* info,
                                                          const VkAllocationCallbacks* allocator, VkQueryPool* pool)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkCreateQueryPool", result)
                   ? result
                   : Next<PFN_vkCreateQueryPool>("vkCreateQueryPool")(device, info, allocator, pool);
    }

    // Fetching query results can be made to fail as well as creating the query pool, so tests can
    // cover a failed readback.
    static VKAPI_ATTR VkResult VKAPI_CALL GetQueryPoolResults(VkDevice device, VkQueryPool pool, uint32_t first,
                                                              uint32_t count, size_t dataSize, void* data,
                                                              VkDeviceSize stride, VkQueryResultFlags flags)
    {
        VkResult result = VK_SUCCESS;
        return Fails("vkGetQueryPoolResults", result) ? result
                                                      : Next<PFN_vkGetQueryPoolResults>("vkGetQueryPoolResults")(
                                                            device, pool, first, count, dataSize, data, stride, flags);
    }

    // There is one shim per suite. Its overrides reach it through VulkanShim::Current() rather
    // than through this pointer.
    inline static std::unique_ptr<VulkanShim> s_shim;
    // This stays null when suite setup failed, which SetUp checks.
    inline static std::unique_ptr<HeadlessVulkanContext> s_context;
    // This guards s_variableCounts between the overrides and the test thread.
    inline static std::mutex s_lock;
    // There is one entry per vkAllocateDescriptorSets call, in call order, and it is emptied
    // before each test.
    inline static std::vector<std::optional<uint32_t>> s_variableCounts;
};

} // namespace orle::vulkan_test
