/*
 * Makes the device look constrained to the library and records what the library asks of it, then
 * shares one such device across a test suite. Install routes nine entry points through
 * ConstrainedGpu's static overrides. Each override either reports altered properties after calling
 * the real driver, records its arguments, or fails once on request, and otherwise forwards through
 * VulkanShim::Current() to the next implementation. Records live in static vectors and a counter
 * guarded by s_lock, while armed failures are atomics consumed by the creation overrides.
 * ConstrainedGpuTest installs the overrides before the suite's context is created, so the device
 * opens under the faked limits, and calls Reset in every SetUp so that no test sees another's
 * records or armed failures.
 */
#pragma once

#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orle::vulkan_test
{

// A creation call that fails once with VK_ERROR_OUT_OF_DEVICE_MEMORY (buffers, images) or
// VK_ERROR_OUT_OF_HOST_MEMORY (views, samplers) after `skip` more calls have succeeded; -1: never.
struct InjectedFailure
{
    // Number of further successful calls before the one that fails; -1 means disarmed. It is
    // written directly by the Fail*Creation functions and Reset, and only Consume decrements it.
    std::atomic<int32_t> skip{-1};

    // Returns true for exactly one call per arming. With skip = 2, the calls see 2→1 (false), then
    // 1→0 (false), then 0→-1 (true). From then on the value stays -1, so the loop is skipped and
    // false is returned.
    [[nodiscard]] bool Consume()
    {
        int32_t remaining = skip.load();
        while(remaining >= 0)
        {
            // On a lost race or a spurious failure, compare_exchange_weak reloads remaining with
            // the current value and the loop retries, so two threads can never both claim the same
            // count.
            if(skip.compare_exchange_weak(remaining, remaining - 1))
            {
                return remaining == 0;
            }
        }
        // Reached when the failure is disarmed or already used up, so the creation goes ahead
        // normally.
        return false;
    }
};

// The software GPU as the buffer and image tests need it to be seen: a small maximum allocation size, a
// non-coherent atom of 256 bytes and memory that is not host-coherent (so that flushes and invalidations reach the
// driver), with the buffer, view, flush and invalidation calls recorded and chosen creation calls failing on demand.
// Only the library's view changes: the driver and the validation layer below the shim keep the real limits, which
// the faked ones are multiples of, so every call stays valid.
//
// The shim's overrides are plain functions, so what they report and record is process-wide state, reset before
// every test.
class ConstrainedGpu
{
public:
    // 4 MiB (4 << 20 = 4194304 bytes), reported as maxMemoryAllocationSize through a chained
    // Maintenance3 properties structure.
    static constexpr uint64_t kMaxAllocationSize = uint64_t(4) << 20;
    // Written over the driver's nonCoherentAtomSize in every vkGetPhysicalDeviceProperties2
    // result.
    static constexpr VkDeviceSize kNonCoherentAtomSize = 256;

    // Arguments of one vkCreateBuffer call, captured before any injected failure, so failed
    // creations are recorded too; queueFamilies is a copy of the caller's index array.
    struct BufferCreation
    {
        VkDeviceSize size = 0;
        VkBufferUsageFlags usage = 0;
        VkSharingMode sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        std::vector<uint32_t> queueFamilies;
    };

    // Type and subresource range of one image view, recorded only when the driver actually created
    // it.
    struct ViewCreation
    {
        VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D;
        VkImageSubresourceRange range{};
    };

    // One VkMappedMemoryRange passed to a flush or invalidation, copied field by field so the
    // record outlives the caller's array.
    struct MappedRange
    {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkDeviceSize offset = 0;
        VkDeviceSize size = 0;
    };

    // Must run before the instance and device are created, so that the library sees the faked
    // properties from its first query; each call replaces one entry point in the shim by its name.
    static void Install(VulkanShim& shim)
    {
        shim.Override("vkGetPhysicalDeviceProperties2", reinterpret_cast<PFN_vkVoidFunction>(&GetProperties2));
        shim.Override("vkGetPhysicalDeviceMemoryProperties",
                      reinterpret_cast<PFN_vkVoidFunction>(&GetMemoryProperties));
        shim.Override("vkCreateBuffer", reinterpret_cast<PFN_vkVoidFunction>(&CreateBuffer));
        shim.Override("vkCreateImage", reinterpret_cast<PFN_vkVoidFunction>(&CreateImage));
        shim.Override("vkCreateImageView", reinterpret_cast<PFN_vkVoidFunction>(&CreateImageView));
        shim.Override("vkDestroyImageView", reinterpret_cast<PFN_vkVoidFunction>(&DestroyImageView));
        shim.Override("vkCreateSampler", reinterpret_cast<PFN_vkVoidFunction>(&CreateSampler));
        shim.Override("vkFlushMappedMemoryRanges", reinterpret_cast<PFN_vkVoidFunction>(&FlushRanges));
        shim.Override("vkInvalidateMappedMemoryRanges", reinterpret_cast<PFN_vkVoidFunction>(&InvalidateRanges));
    }

    // Clears every record and disarms all four injected failures; the skip values are atomic, so
    // storing them under the lock adds nothing but does no harm.
    static void Reset()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_buffers.clear();
        s_views.clear();
        s_destroyedViews = 0;
        s_flushes.clear();
        s_invalidations.clear();
        s_failBuffer.skip = -1;
        s_failImage.skip = -1;
        s_failView.skip = -1;
        s_failSampler.skip = -1;
    }

    // Arms a one-shot failure: skip = 0 fails the very next creation, and skip = 1 lets one
    // succeed first. A new call replaces any earlier arming of the same kind.
    static void FailBufferCreation(int32_t skip = 0) { s_failBuffer.skip = skip; }
    static void FailImageCreation(int32_t skip = 0) { s_failImage.skip = skip; }
    static void FailViewCreation(int32_t skip = 0) { s_failView.skip = skip; }
    static void FailSamplerCreation(int32_t skip = 0) { s_failSampler.skip = skip; }

    // Each getter returns a copy taken under the lock, so a test can inspect it while other
    // threads keep recording.
    [[nodiscard]] static std::vector<BufferCreation> GetBuffers()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_buffers;
    }
    [[nodiscard]] static std::vector<ViewCreation> GetViews()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_views;
    }
    [[nodiscard]] static size_t GetDestroyedViewCount()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_destroyedViews;
    }
    [[nodiscard]] static std::vector<MappedRange> GetFlushes()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_flushes;
    }
    [[nodiscard]] static std::vector<MappedRange> GetInvalidations()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_invalidations;
    }

private:
    // Forwards first so the driver fills in the real values, then overwrites the atom size and,
    // only if the caller chained a Maintenance3 structure, its maximum allocation size; every
    // other chained structure keeps the driver's values.
    static VKAPI_ATTR void VKAPI_CALL GetProperties2(VkPhysicalDevice gpu, VkPhysicalDeviceProperties2* properties)
    {
        VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2")(gpu,
                                                                                                         properties);
        properties->properties.limits.nonCoherentAtomSize = kNonCoherentAtomSize;
        // Walks the caller's pNext chain through the generic base structure, since the
        // Maintenance3 structure can sit anywhere in the chain.
        for(auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next != nullptr; next = next->pNext)
        {
            if(next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES)
            {
                reinterpret_cast<VkPhysicalDeviceMaintenance3Properties*>(next)->maxMemoryAllocationSize =
                    kMaxAllocationSize;
            }
        }
    }

    // Clears HOST_COHERENT from every memory type the driver reports and leaves the other flags
    // alone, so formerly coherent memory looks as if it needs explicit flushes and invalidations.
    static VKAPI_ATTR void VKAPI_CALL GetMemoryProperties(VkPhysicalDevice gpu,
                                                          VkPhysicalDeviceMemoryProperties* properties)
    {
        VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceMemoryProperties>("vkGetPhysicalDeviceMemoryProperties")(
            gpu, properties);
        for(uint32_t i = 0; i < properties->memoryTypeCount; ++i)
        {
            properties->memoryTypes[i].propertyFlags &= ~VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        }
    }

    // Records every call, even one about to fail. When the armed failure is due, it returns
    // VK_ERROR_OUT_OF_DEVICE_MEMORY without reaching the driver and leaves *buffer unwritten.
    static VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkBuffer* buffer)
    {
        {
            // The inner scope releases the lock before the driver is called.
            std::lock_guard<std::mutex> guard(s_lock);
            // The index array is copied by queueFamilyIndexCount regardless of sharing mode, so a
            // count of 0 gives an empty vector.
            s_buffers.push_back({info->size, info->usage, info->sharingMode,
                                 std::vector<uint32_t>(info->pQueueFamilyIndices,
                                                       info->pQueueFamilyIndices + info->queueFamilyIndexCount)});
        }
        if(s_failBuffer.Consume())
        {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return VulkanShim::Current().Next<PFN_vkCreateBuffer>("vkCreateBuffer")(device, info, allocator, buffer);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkImage* image)
    {
        // Image creation is never recorded; it can only be made to fail.
        if(s_failImage.Consume())
        {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return VulkanShim::Current().Next<PFN_vkCreateImage>("vkCreateImage")(device, info, allocator, image);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateImageView(VkDevice device, const VkImageViewCreateInfo* info,
                                                          const VkAllocationCallbacks* allocator, VkImageView* view)
    {
        // The failure check comes before forwarding, so a failed view never reaches the driver and
        // never appears in s_views.
        if(s_failView.Consume())
        {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        const VkResult result =
            VulkanShim::Current().Next<PFN_vkCreateImageView>("vkCreateImageView")(device, info, allocator, view);
        if(result == VK_SUCCESS)
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_views.push_back({info->viewType, info->subresourceRange});
        }
        return result;
    }

    // Counts only non-null handles, since destroying VK_NULL_HANDLE destroys nothing, and still
    // forwards every call.
    static VKAPI_ATTR void VKAPI_CALL DestroyImageView(VkDevice device, VkImageView view,
                                                       const VkAllocationCallbacks* allocator)
    {
        if(view != VK_NULL_HANDLE)
        {
            std::lock_guard<std::mutex> guard(s_lock);
            ++s_destroyedViews;
        }
        VulkanShim::Current().Next<PFN_vkDestroyImageView>("vkDestroyImageView")(device, view, allocator);
    }

    // Like image creation, but the injected error is VK_ERROR_OUT_OF_HOST_MEMORY.
    static VKAPI_ATTR VkResult VKAPI_CALL CreateSampler(VkDevice device, const VkSamplerCreateInfo* info,
                                                        const VkAllocationCallbacks* allocator, VkSampler* sampler)
    {
        if(s_failSampler.Consume())
        {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        return VulkanShim::Current().Next<PFN_vkCreateSampler>("vkCreateSampler")(device, info, allocator, sampler);
    }

    // Appends the ranges in call order under s_lock; a count of 0 appends nothing.
    static void RecordRanges(std::vector<MappedRange>& list, uint32_t count, const VkMappedMemoryRange* ranges)
    {
        std::lock_guard<std::mutex> guard(s_lock);
        for(uint32_t i = 0; i < count; ++i)
        {
            list.push_back({ranges[i].memory, ranges[i].offset, ranges[i].size});
        }
    }

    // Records before forwarding, so each range appears in s_flushes whatever the driver then
    // returns.
    static VKAPI_ATTR VkResult VKAPI_CALL FlushRanges(VkDevice device, uint32_t count,
                                                      const VkMappedMemoryRange* ranges)
    {
        RecordRanges(s_flushes, count, ranges);
        return VulkanShim::Current().Next<PFN_vkFlushMappedMemoryRanges>("vkFlushMappedMemoryRanges")(device, count,
                                                                                                      ranges);
    }

    // Same as FlushRanges, but it appends to s_invalidations.
    static VKAPI_ATTR VkResult VKAPI_CALL InvalidateRanges(VkDevice device, uint32_t count,
                                                           const VkMappedMemoryRange* ranges)
    {
        RecordRanges(s_invalidations, count, ranges);
        return VulkanShim::Current().Next<PFN_vkInvalidateMappedMemoryRanges>("vkInvalidateMappedMemoryRanges")(
            device, count, ranges);
    }

    // Guards the four records below; the InjectedFailure members are atomics and are read without
    // it.
    inline static std::mutex s_lock;
    inline static std::vector<BufferCreation> s_buffers;
    inline static std::vector<ViewCreation> s_views;
    inline static size_t s_destroyedViews = 0;
    inline static std::vector<MappedRange> s_flushes;
    inline static std::vector<MappedRange> s_invalidations;
    // One armed failure per kind of creation, each starting disarmed at -1.
    inline static InjectedFailure s_failBuffer;
    inline static InjectedFailure s_failImage;
    inline static InjectedFailure s_failView;
    inline static InjectedFailure s_failSampler;
};

// A fixture whose tests share one instance and device per suite on the constrained GPU, with the record cleared
// before each test.
class ConstrainedGpuTest : public ::testing::Test
{
protected:
    // Runs once per suite. The shim must exist and carry the overrides before
    // HeadlessVulkanContext::Create, which receives a raw pointer to it.
    static void SetUpTestSuite()
    {
        s_shim = std::make_unique<VulkanShim>();
        ConstrainedGpu::Install(*s_shim);
        // If creation fails, s_context stays null and every test's SetUp then fails instead of
        // dereferencing it.
        s_context = HeadlessVulkanContext::Create({s_shim.get(), true});
    }

    static void TearDownTestSuite()
    {
        // The context is destroyed before the shim whose raw pointer it was given.
        s_context.reset();
        s_shim.reset();
    }

    void SetUp() override
    {
        // A fatal failure in SetUp stops the test before its body runs, so Context() and Device()
        // are reached only with a live context.
        ASSERT_NE(s_context, nullptr) << "the suite's constrained Vulkan context could not be created";
        // Clears what earlier tests left on the shared device, including a failure that was armed
        // but never triggered.
        ConstrainedGpu::Reset();
    }

    // Both dereference s_context unchecked and rely on SetUp's assertion.
    [[nodiscard]] static HeadlessVulkanContext& Context() { return *s_context; }
    [[nodiscard]] static VulkanDevice& Device() { return s_context->GetDevice(); }

private:
    // Shared by every test of the suite; what its overrides record is process-wide.
    inline static std::unique_ptr<VulkanShim> s_shim;
    inline static std::unique_ptr<HeadlessVulkanContext> s_context;
};

} // namespace orle::vulkan_test
