/*
 * Tests the buffer manager against a headless Vulkan device whose vkCreateBuffer and
 * vkDestroyBuffer calls go through counting functions. The tests cover size-class pooling,
 * cold-list reuse, reclamation, allocation retry, statistics and lookups. The fixture builds a
 * fresh manager for each test and registers it on a GarbageBinList, so list-wide Collect and
 * Reclaim passes reach it. Helpers wrap each creation call into a CreatedBuffer, which lets
 * table-driven tests compare buffer identity and allocated size across kinds. The global counters
 * are never reset, so tests read them as differences around a step; the failure counter makes the
 * next N creations report out-of-device-memory.
 */
#include "../Vulkan/VulkanTestLog.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/ReferencedHandles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
// The exact text the manager logs before its retry; the retry tests match it verbatim and expect
// it exactly once.
constexpr const char* kRetryWarning = "Allocation failed, retrying after memory reclamation step.";

// The driver stand-in's view of buffer objects: how many were made and destroyed, and how many of the next
// creations fail as if the GPU's memory were exhausted.
std::atomic<uint64_t> g_createdBuffers{0};
std::atomic<uint64_t> g_destroyedBuffers{0};
std::atomic<uint32_t> g_failingCreations{0};

// Takes one pending failure per call. The compare-exchange loop reloads the counter when another
// thread changed it, so concurrent callers each consume at most one failure and the counter never
// goes below zero. For example, a counter of 2 makes two calls fail and the third reach the
// driver.
VKAPI_ATTR VkResult VKAPI_CALL CountingCreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator, VkBuffer* buffer)
{
    uint32_t failing = g_failingCreations.load();
    while(failing > 0)
    {
        if(g_failingCreations.compare_exchange_weak(failing, failing - 1))
        {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
    }
    // Only successful creations are counted, so the created count minus the destroyed count equals
    // the buffers still alive.
    const VkResult result =
        VulkanShim::Current().Next<PFN_vkCreateBuffer>("vkCreateBuffer")(device, info, allocator, buffer);
    if(result == VK_SUCCESS)
    {
        g_createdBuffers.fetch_add(1);
    }
    return result;
}

// A null handle is not counted, because Vulkan treats destroying VK_NULL_HANDLE as a no-op; the
// call is still forwarded so the next layer sees it unchanged.
VKAPI_ATTR void VKAPI_CALL CountingDestroyBuffer(VkDevice device, VkBuffer buffer,
                                                 const VkAllocationCallbacks* allocator)
{
    if(buffer != VK_NULL_HANDLE)
    {
        g_destroyedBuffers.fetch_add(1);
    }
    VulkanShim::Current().Next<PFN_vkDestroyBuffer>("vkDestroyBuffer")(device, buffer, allocator);
}

// A bin beside the manager that counts the passes the reclamation protocol makes over the list.
class RecordingBin final : public GarbageBin
{
public:
    // Each counter must read exactly 1 after a failed allocation, which shows the manager ran one
    // pass over the whole list rather than only over itself.
    void Collect() override { ++collects; }
    void Reclaim() override { ++reclaims; }

    int collects = 0;
    int reclaims = 0;
};

// A buffer as the pooled kinds hand it out, seen through a plain Handle (which shares the resource's count).
struct CreatedBuffer
{
    // While this handle lives the buffer stays hot; Reset drops the caller's share so the next
    // Collect can pool or destroy the buffer.
    Handle handle;
    const void* buffer = nullptr; // the manager's buffer object, which moves between table and pool unchanged
    // The size of the buffer actually allocated, which for pooled kinds is the size class and not
    // the request; it is 0 when the lookup found no buffer.
    uint64_t bufferSize = 0;
};

// Looks the buffer up straight after creation; a failed creation yields a null pointer and size 0,
// so tests can check failure without dereferencing.
CreatedBuffer CreateVertex(BufferManager& manager, uint64_t size)
{
    VertexHandle handle = manager.CreateVertexBuffer(size);
    const VulkanHardwareBuffer* buffer = manager.GetVertexBuffer(handle);
    return {handle, buffer, buffer ? buffer->GetSize() : 0};
}

CreatedBuffer CreateStaging(BufferManager& manager, uint64_t size)
{
    StagingHandle handle = manager.CreateStagingBuffer(size);
    const VulkanStagingBuffer* buffer = manager.GetStagingBuffer(handle);
    return {handle, buffer, buffer ? buffer->GetSize() : 0};
}

CreatedBuffer CreateSoftware(BufferManager& manager, uint64_t size)
{
    SoftHandle handle = manager.CreateSoftBuffer(size);
    const VulkanSoftwareBuffer* buffer = manager.GetSoftwareBuffer(handle);
    return {handle, buffer, buffer ? buffer->GetSize() : 0};
}

// The kinds with size-classed pools.
struct PooledKind
{
    const char* name;
    CreatedBuffer (*create)(BufferManager& manager, uint64_t size);
    // A pointer to member selecting this kind's entry in a BufferStatistics snapshot, so one test
    // body can check any pooled kind.
    BufferStatistics::Kind BufferStatistics::*statistics;
    // The size the manager gives the tiniest request of this kind.
    uint64_t smallestClass;
};

// Software buffers are absent because they are reused by a size-slack rule rather than by classes.
const PooledKind kPooledKinds[] = {
    {"vertex", &CreateVertex, &BufferStatistics::vertex, 32 * kKiB},
    {"staging", &CreateStaging, &BufferStatistics::staging, 64 * kKiB},
};

class BufferManagerTest : public ShimmedVulkanTest<BufferManagerTest>
{
public:
    // Routes every buffer creation and destruction the manager makes through the counting
    // functions.
    static void ConfigureShim(VulkanShim& shim)
    {
        shim.Override("vkCreateBuffer", reinterpret_cast<PFN_vkVoidFunction>(&CountingCreateBuffer));
        shim.Override("vkDestroyBuffer", reinterpret_cast<PFN_vkVoidFunction>(&CountingDestroyBuffer));
    }

protected:
    // Pending failures are cleared so none carry over from an earlier test. Registration must
    // succeed, because the retry path reaches the manager through this list.
    void SetUp() override
    {
        ShimmedVulkanTest::SetUp();
        g_failingCreations = 0;
        m_manager = std::make_unique<BufferManager>(Device(), m_bins);
        ASSERT_TRUE(m_bins.Register(*m_manager));
    }

    // Destroying the manager destroys all its buffers and removes it from the bin list, as the
    // last test checks.
    void TearDown() override { m_manager.reset(); }

    // Reads the chosen kind from a fresh snapshot, so each call reflects the manager's state at
    // that moment.
    [[nodiscard]] BufferStatistics::Kind Statistics(const PooledKind& kind) const
    {
        return m_manager->GetStatistics().*kind.statistics;
    }

    // Declared before the manager, so the list is built first and destroyed last; the manager
    // unregisters itself on destruction and needs the list to still exist.
    GarbageBinList m_bins;
    std::unique_ptr<BufferManager> m_manager;
};

struct SizeClassCase
{
    const PooledKind& kind;
    uint64_t request;
    uint64_t bufferSize;
    bool pooled; // kept for reuse by the Collect after its handle is dropped
};

// Each row gives the class that a request lands in. For example, a 100 KiB vertex request takes
// the 256 KiB class, and a staging request of 1 MiB + 1 takes 4 MiB. A request above 64 MiB gets a
// buffer of exactly its size, and the buffer is destroyed by the Collect that finds it dropped
// instead of being pooled.
const SizeClassCase kSizeClasses[] = {
    {kPooledKinds[0], 1, 32 * kKiB, true},
    {kPooledKinds[0], 32 * kKiB, 32 * kKiB, true},
    {kPooledKinds[0], 32 * kKiB + 1, 256 * kKiB, true},
    {kPooledKinds[0], 100 * kKiB, 256 * kKiB, true},
    {kPooledKinds[0], kMiB + 1, 16 * kMiB, true},
    {kPooledKinds[0], 64 * kMiB, 64 * kMiB, true},
    {kPooledKinds[0], 64 * kMiB + 1, 64 * kMiB + 1, false},
    {kPooledKinds[1], 1, 64 * kKiB, true},
    {kPooledKinds[1], 64 * kKiB + 1, kMiB, true},
    {kPooledKinds[1], kMiB + 1, 4 * kMiB, true},
    {kPooledKinds[1], 4 * kMiB + 1, 16 * kMiB, true},
    {kPooledKinds[1], 64 * kMiB, 64 * kMiB, true},
    {kPooledKinds[1], 64 * kMiB + 1, 64 * kMiB + 1, false},
};

TEST_F(BufferManagerTest, NewBuffersTakeTheSizeOfTheirClassAndOnlyThoseWithAClassArePooled)
{
    // Each case ends with a Reclaim that empties the pool, so the next case starts from a cold
    // count of zero.
    for(const SizeClassCase& c : kSizeClasses)
    {
        SCOPED_TRACE(std::string(c.kind.name) + " " + std::to_string(c.request));
        const uint64_t destroyedBefore = g_destroyedBuffers.load();
        CreatedBuffer created = c.kind.create(*m_manager, c.request);
        ASSERT_TRUE(created.handle.IsValid());
        EXPECT_EQ(created.bufferSize, c.bufferSize);

        created.handle.Reset();
        m_manager->Collect();
        EXPECT_EQ(Statistics(c.kind).hotCount, 0u);
        EXPECT_EQ(Statistics(c.kind).coldCount, c.pooled ? 1u : 0u);
        // A pooled drop destroys nothing; an unpooled drop destroys exactly one driver buffer
        // during the Collect.
        EXPECT_EQ(g_destroyedBuffers.load() - destroyedBefore, c.pooled ? 0u : 1u);
        m_manager->Reclaim();
    }
}

TEST_F(BufferManagerTest, AStagingHandleReportsTheRequestedSizeAndTheStartOfTheMappedBuffer)
{
    // The request is 1 byte, but the buffer behind it is at least the 64 KiB staging class; the
    // handle still reports 1.
    const StagingHandle handle = m_manager->CreateStagingBuffer(1);
    const VulkanStagingBuffer* buffer = m_manager->GetStagingBuffer(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(handle.GetByteSize(), 1u);
    ASSERT_NE(handle.GetAddress(), nullptr);
    // The handle's address is the start of the buffer's mapping, with offset 0; row length and
    // image height stay 0 for a plain buffer.
    EXPECT_EQ(handle.GetAddress(), buffer->GetMappedData());
    EXPECT_EQ(handle.GetByteOffset(), 0u);
    EXPECT_EQ(handle.GetRowLength(), 0u);
    EXPECT_EQ(handle.GetImageHeight(), 0u);
}

TEST_F(BufferManagerTest, AVertexHandleHasZeroOffsetAndItsBufferIsShaderAddressableWhenTheDeviceAllowsIt)
{
    const VertexHandle handle = m_manager->CreateVertexBuffer(100);
    const VulkanHardwareBuffer* buffer = m_manager->GetVertexBuffer(handle);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(handle.GetByteOffset(), 0u);
    // Unlike a staging handle, a vertex handle reports a byte size of 0.
    EXPECT_EQ(handle.GetByteSize(), 0u);
    const bool addressable = Device().IsBufferDeviceAddressEnabled();
    const uint32_t addressUsage = addressable ? uint32_t(VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) : 0u;
    // The usage is exactly the vertex bit, plus the device-address bit only when the device
    // enables that feature; the buffer has a nonzero device address in exactly that case.
    EXPECT_EQ(buffer->GetUsage(), uint32_t(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) | addressUsage);
    EXPECT_EQ(buffer->GetDeviceAddress() != 0, addressable);
}

TEST_F(BufferManagerTest, ADroppedBufferIsReusedOnlyAfterTheNextCollectAndWithoutANewVulkanBuffer)
{
    for(const PooledKind& kind : kPooledKinds)
    {
        SCOPED_TRACE(kind.name);
        // Requests of 100 KiB and 200 KiB fall in the same class (256 KiB for vertex), which lets
        // the third request take the first buffer.
        CreatedBuffer first = kind.create(*m_manager, 100 * kKiB);
        const void* firstBuffer = first.buffer;
        first.handle.Reset();

        // Before the Collect the dropped buffer is still in the table: the request makes another one.
        const uint64_t createdBefore = g_createdBuffers.load();
        // The dropped buffer is not yet pooled, so this request allocates a new driver buffer.
        const CreatedBuffer second = kind.create(*m_manager, 200 * kKiB);
        EXPECT_NE(second.buffer, firstBuffer);
        EXPECT_EQ(g_createdBuffers.load() - createdBefore, 1u);

        m_manager->Collect();
        // After the Collect the first buffer is cold and serves the request; the creation count
        // stays at the one made above.
        const CreatedBuffer third = kind.create(*m_manager, 200 * kKiB);
        EXPECT_EQ(third.buffer, firstBuffer);
        EXPECT_EQ(g_createdBuffers.load() - createdBefore, 1u);
    }
}

TEST_F(BufferManagerTest, APooledBufferOfALargerClassDoesNotServeASmallRequest)
{
    for(const PooledKind& kind : kPooledKinds)
    {
        SCOPED_TRACE(kind.name);
        CreatedBuffer large = kind.create(*m_manager, kMiB);
        const void* largeBuffer = large.buffer;
        large.handle.Reset();
        m_manager->Collect();

        // A 100-byte request takes the smallest class, so the pooled 1 MiB buffer is not used and
        // stays cold; this is why the cold count is still 1.
        const CreatedBuffer small = kind.create(*m_manager, 100);
        EXPECT_NE(small.buffer, largeBuffer);
        EXPECT_EQ(small.bufferSize, kind.smallestClass);
        EXPECT_EQ(Statistics(kind).coldCount, 1u);
    }
}

TEST_F(BufferManagerTest, PooledBuffersAreHandedOutOldestFirst)
{
    for(const PooledKind& kind : kPooledKinds)
    {
        SCOPED_TRACE(kind.name);
        // Released by two Collects, one after the other.
        CreatedBuffer first = kind.create(*m_manager, kMiB);
        CreatedBuffer second = kind.create(*m_manager, kMiB);
        const void* firstBuffer = first.buffer;
        const void* secondBuffer = second.buffer;
        first.handle.Reset();
        m_manager->Collect();
        second.handle.Reset();
        m_manager->Collect();
        CreatedBuffer again1 = kind.create(*m_manager, kMiB);
        CreatedBuffer again2 = kind.create(*m_manager, kMiB);
        EXPECT_EQ(again1.buffer, firstBuffer);
        EXPECT_EQ(again2.buffer, secondBuffer);

        // Released by one Collect, whatever order the handles were dropped in: the older entry first.
        again2.handle.Reset();
        again1.handle.Reset();
        m_manager->Collect();
        // The handles returned here are temporaries dropped at once. The Collect and Reclaim below
        // then empty the pool before the next kind runs.
        EXPECT_EQ(kind.create(*m_manager, kMiB).buffer, firstBuffer);
        EXPECT_EQ(kind.create(*m_manager, kMiB).buffer, secondBuffer);
        m_manager->Collect();
        m_manager->Reclaim();
    }
}

TEST_F(BufferManagerTest, ABufferOfTheLargestClassIsPooledByOneCollectAndDestroyedByTheNextUnlessTakenInBetween)
{
    for(const PooledKind& kind : kPooledKinds)
    {
        SCOPED_TRACE(kind.name);
        // 20 MiB lands in the largest class, the one that is not kept until a Reclaim.
        CreatedBuffer dropped = kind.create(*m_manager, 20 * kMiB);
        const void* buffer = dropped.buffer;
        dropped.handle.Reset();
        m_manager->Collect(); // frame k+1
        EXPECT_EQ(Statistics(kind).coldCount, 1u);

        CreatedBuffer taken = kind.create(*m_manager, 20 * kMiB);
        EXPECT_EQ(taken.buffer, buffer);
        taken.handle.Reset();
        // Taking the buffer and dropping it again re-pools it, which restarts its stay: it
        // survives this Collect.
        m_manager->Collect(); // pooled again by this Collect
        EXPECT_EQ(Statistics(kind).coldCount, 1u);

        const uint64_t destroyedBefore = g_destroyedBuffers.load();
        // A second Collect with no taker destroys it. That is one driver destroy, and the pool is
        // empty.
        m_manager->Collect(); // nobody took it
        EXPECT_EQ(Statistics(kind).coldCount, 0u);
        EXPECT_EQ(g_destroyedBuffers.load() - destroyedBefore, 1u);
    }
}

TEST_F(BufferManagerTest, BuffersOfTheSmallerClassesStayPooledUntilAReclaim)
{
    for(const PooledKind& kind : kPooledKinds)
    {
        SCOPED_TRACE(kind.name);
        // Each handle is a loop local, dropped at the end of its iteration, so the first Collect
        // finds all four unreferenced.
        for(const uint64_t size : {uint64_t(1), 100 * kKiB, kMiB, 4 * kMiB})
        {
            CreatedBuffer created = kind.create(*m_manager, size);
            ASSERT_TRUE(created.handle.IsValid());
        }
        for(int frame = 0; frame < 3; ++frame)
        {
            m_manager->Collect();
        }
        // Three Collects leave all four pooled, unlike the largest class, which one idle Collect
        // destroys.
        EXPECT_EQ(Statistics(kind).coldCount, 4u);
        m_manager->Reclaim();
        EXPECT_EQ(Statistics(kind).coldCount, 0u);
        EXPECT_EQ(Statistics(kind).coldBytes, 0u);
    }
}

struct SoftReuseCase
{
    std::vector<uint64_t> coldSizes; // in the order they entered the cold list
    uint64_t request;
    int reused; // index into coldSizes, or -1 for a new buffer of exactly the request
};

// The rule the rows check: a cold buffer of size s serves a request r when r <= s <= r + 4096, and
// the list is scanned in order. For example, 5097 - 1000 = 4097 exceeds the slack and is rejected,
// while 4096 - 1000 = 3096 is accepted.
const SoftReuseCase kSoftReuse[] = {
    {{4096}, 1000, 0},       // 1000 + 4096 >= 4096
    {{5097}, 1000, -1},      // one byte too large
    {{4096}, 4096, 0},       // an exact fit
    {{4096}, 4097, -1},      // too small
    {{999}, 1000, -1},       // too small
    {{5097, 4096}, 1000, 1}, // the first that fits, not the first in the list
    {{5000, 4096}, 1000, 0}, // the first that fits, not the best
};

TEST_F(BufferManagerTest, ASoftwareRequestReusesTheFirstColdBufferAtMost4096BytesLarger)
{
    for(const SoftReuseCase& c : kSoftReuse)
    {
        SCOPED_TRACE(std::to_string(c.request) + " after " + std::to_string(c.coldSizes.size()) + " cold, first " +
                     std::to_string(c.coldSizes[0]));
        std::vector<const void*> coldBuffers;
        for(const uint64_t size : c.coldSizes)
        {
            // The handle is a temporary, so each buffer is unreferenced by the single Collect
            // below, in creation order.
            coldBuffers.push_back(CreateSoftware(*m_manager, size).buffer); // dropped at once
        }
        m_manager->Collect();
        ASSERT_EQ(m_manager->GetStatistics().software.coldCount, c.coldSizes.size());

        SoftHandle handle = m_manager->CreateSoftBuffer(c.request);
        const VulkanSoftwareBuffer* buffer = m_manager->GetSoftwareBuffer(handle);
        ASSERT_NE(buffer, nullptr);
        // The handle reports the request, not the reused buffer's larger size.
        EXPECT_EQ(handle.GetByteSize(), c.request);
        EXPECT_EQ(handle.GetMappedAddress(), buffer->GetMappedData());
        if(c.reused >= 0)
        {
            EXPECT_EQ(buffer, coldBuffers[size_t(c.reused)]);
            EXPECT_EQ(buffer->GetSize(), c.coldSizes[size_t(c.reused)]);
        }
        else
        {
            EXPECT_EQ(buffer->GetSize(), c.request);
        }
        // A reuse takes its buffer off the cold list; a new allocation leaves the list unchanged.
        EXPECT_EQ(m_manager->GetStatistics().software.coldCount, c.coldSizes.size() - (c.reused >= 0 ? 1 : 0));
        handle.Reset();
        // The buffer is dropped, pooled and then reclaimed, so the next case starts with an empty
        // cold list.
        m_manager->Collect();
        m_manager->Reclaim();
    }
}

TEST_F(BufferManagerTest, StatisticsOfAnEmptyManagerShowZeroForEveryKind)
{
    // Kinds print in a fixed order, including those this file never creates.
    EXPECT_EQ(m_manager->GetStatistics().ToString(), "Buffers Hot / Cold\n"
                                                     "Staging: 0 / 0 (0.0MB / 0.0MB)\n"
                                                     "Vertex: 0 / 0 (0.0MB / 0.0MB)\n"
                                                     "Index: 0 / 0 (0.0MB / 0.0MB)\n"
                                                     "Uniform: 0 / 0 (0.0MB / 0.0MB)\n"
                                                     "ASBI: 0 / 0 (0.0MB / 0.0MB)\n"
                                                     "Storage: 0 / 0 (0.0MB / 0.0MB)\n"
                                                     "Software: 0 / 0 (0.0MB / 0.0MB)");
}

// Sizes are printed as bytes / 2^20 to one decimal. For example, 64 KiB = 0.0625 prints 0.1,
// 838861 bytes = 0.80000 prints 0.8, and 1000 bytes prints 0.0. A kind with hot buffers but zero
// bytes still prints 0.0MB, and 4096 MiB shows that byte counts above 32 bits format correctly.
TEST_F(BufferManagerTest, StatisticsTextShowsCountsAndMegabytesWithOneDecimalPerKind)
{
    BufferStatistics statistics;
    statistics.staging = {1, 64 * kKiB, 2, 2 * kMiB};
    statistics.vertex = {12, 4 * kMiB + 512 * kKiB, 3, 838861}; // 4.5 and 0.8 MiB
    statistics.uniform = {7, 0, 0, 0};
    statistics.software = {1, 1000, 4, 4096 * kMiB};
    EXPECT_EQ(statistics.ToString(), "Buffers Hot / Cold\n"
                                     "Staging: 1 / 2 (0.1MB / 2.0MB)\n"
                                     "Vertex: 12 / 3 (4.5MB / 0.8MB)\n"
                                     "Index: 0 / 0 (0.0MB / 0.0MB)\n"
                                     "Uniform: 7 / 0 (0.0MB / 0.0MB)\n"
                                     "ASBI: 0 / 0 (0.0MB / 0.0MB)\n"
                                     "Storage: 0 / 0 (0.0MB / 0.0MB)\n"
                                     "Software: 1 / 4 (0.0MB / 4096.0MB)");
}

TEST_F(BufferManagerTest, StatisticsCountHotAndColdBuffersWithTheirAllocationSizes)
{
    CreatedBuffer cold = CreateVertex(*m_manager, kMiB);
    const CreatedBuffer hot = CreateVertex(*m_manager, kMiB);
    // A 3 MiB staging request takes the 4 MiB class, so the reported bytes are the allocation and
    // not the request.
    const CreatedBuffer staging = CreateStaging(*m_manager, 3 * kMiB);
    cold.handle.Reset();
    m_manager->Collect();

    const BufferStatistics statistics = m_manager->GetStatistics();
    EXPECT_EQ(statistics.vertex.hotCount, 1u);
    EXPECT_EQ(statistics.vertex.coldCount, 1u);
    EXPECT_GE(statistics.vertex.hotBytes, kMiB);
    EXPECT_GE(statistics.staging.hotBytes, 4 * kMiB);
    const std::string text = statistics.ToString();
    EXPECT_NE(text.find("\nStaging: 1 / 0 (4.0MB / 0.0MB)\n"), std::string::npos) << text;
    // Each 1 MiB vertex buffer shows as 1.0MB, so that request occupies a 1 MiB allocation.
    EXPECT_NE(text.find("\nVertex: 1 / 1 (1.0MB / 1.0MB)\n"), std::string::npos) << text;
}

// The creation operations, each of a size no pooled buffer serves, so that it must allocate.
struct CreationCase
{
    const char* name;
    CreatedBuffer (*create)(BufferManager& manager, uint64_t size);
};

const CreationCase kCreations[] = {
    {"vertex", &CreateVertex},
    {"staging", &CreateStaging},
    {"software", &CreateSoftware},
};

TEST_F(BufferManagerTest, AFailedAllocationIsRetriedOnceAfterOneCollectAndReclaimPassWithOneWarning)
{
    for(const CreationCase& c : kCreations)
    {
        SCOPED_TRACE(c.name);
        RecordingBin recorder;
        // The list must not keep this bin once it leaves scope, so every iteration unregisters it
        // before the end.
        ASSERT_TRUE(m_bins.Register(recorder));
        // A pooled buffer of another class, which the reclamation pass frees.
        (void)CreateVertex(*m_manager, kMiB);
        m_manager->Collect();
        ASSERT_EQ(m_manager->GetStatistics().vertex.coldCount, 1u);

        LogRecorder log;
        g_failingCreations = 1;
        // The first driver call fails. The manager then runs one Collect and one Reclaim over the
        // whole list, which frees the pooled vertex buffer, logs one warning and succeeds on its
        // second attempt.
        CreatedBuffer created = c.create(*m_manager, 100);
        EXPECT_TRUE(created.handle.IsValid());
        EXPECT_NE(created.buffer, nullptr);
        EXPECT_EQ(CountLines(log, "WARN"), 1u);
        EXPECT_TRUE(HasLine(log, "WARN", kRetryWarning));
        EXPECT_EQ(recorder.collects, 1);
        EXPECT_EQ(recorder.reclaims, 1);
        EXPECT_EQ(m_manager->GetStatistics().vertex.coldCount, 0u);
        m_bins.Unregister(recorder);
        created.handle.Reset();
        m_manager->Collect();
        // The new buffer is dropped, pooled and reclaimed so the next kind starts without cold
        // buffers.
        m_manager->Reclaim();
    }
}

TEST_F(BufferManagerTest, AnAllocationThatFailsTwiceGivesAnEmptyHandleAfterOneReclamationPass)
{
    for(const CreationCase& c : kCreations)
    {
        SCOPED_TRACE(c.name);
        RecordingBin recorder;
        ASSERT_TRUE(m_bins.Register(recorder));
        LogRecorder log;
        // Both the first attempt and the retry fail.
        g_failingCreations = 2;
        const CreatedBuffer created = c.create(*m_manager, 100);
        EXPECT_EQ(created.handle.GetID(), 0u);
        EXPECT_EQ(created.buffer, nullptr);
        // The counter reaching zero shows the manager made exactly two attempts and gave up after
        // the retry.
        EXPECT_EQ(g_failingCreations.load(), 0u);
        EXPECT_EQ(CountLines(log, "WARN"), 1u);
        EXPECT_TRUE(HasLine(log, "WARN", kRetryWarning));
        // Even when the retry fails, there is still only one reclamation pass and one warning.
        EXPECT_EQ(recorder.collects, 1);
        EXPECT_EQ(recorder.reclaims, 1);
        m_bins.Unregister(recorder);
    }
}

TEST_F(BufferManagerTest, AFailedSoftwareAllocationGivesAHandleWithoutSizeOrAddress)
{
    g_failingCreations = 2;
    // A failed software creation reports neither the requested size nor an address.
    const SoftHandle handle = m_manager->CreateSoftBuffer(100);
    EXPECT_EQ(handle.GetID(), 0u);
    EXPECT_EQ(handle.GetByteSize(), 0u);
    EXPECT_EQ(handle.GetMappedAddress(), nullptr);
}

TEST_F(BufferManagerTest, ReclaimFreesEveryColdBufferAndLeavesHotOnes)
{
    // The array keeps these three handles alive, so their buffers stay hot through the Reclaim.
    const CreatedBuffer hot[] = {CreateVertex(*m_manager, 100), CreateStaging(*m_manager, 100),
                                 CreateSoftware(*m_manager, 100)};
    for(const CreationCase& c : kCreations)
    {
        (void)c.create(*m_manager, 1000); // dropped at once, cold after the Collect
    }
    m_manager->Collect();
    const BufferStatistics before = m_manager->GetStatistics();
    EXPECT_EQ(before.vertex.coldCount + before.staging.coldCount + before.software.coldCount, 3u);

    // Reclaiming through the list reaches the manager as its own Reclaim would.
    m_bins.ReclaimAll();
    const BufferStatistics after = m_manager->GetStatistics();
    for(const BufferStatistics::Kind* kind :
        {&after.staging, &after.vertex, &after.index, &after.uniform, &after.asbi, &after.storage, &after.software})
    {
        EXPECT_EQ(kind->coldCount, 0u);
        EXPECT_EQ(kind->coldBytes, 0u);
    }
    EXPECT_EQ(after.vertex.hotCount, 1u);
    EXPECT_EQ(after.staging.hotCount, 1u);
    EXPECT_EQ(after.software.hotCount, 1u);
    // A handle rebuilt from the identifier alone still finds the same buffer, so the Reclaim left
    // hot table entries in place.
    EXPECT_EQ(m_manager->GetVertexBuffer(VertexHandle(hot[0].handle.GetID())), hot[0].buffer);
    EXPECT_EQ(m_manager->GetStagingBuffer(StagingHandle(Handle(hot[1].handle.GetID()), 0, nullptr)), hot[1].buffer);
    EXPECT_EQ(m_manager->GetSoftwareBuffer(SoftHandle(hot[2].handle.GetID(), 0, nullptr)), hot[2].buffer);
}

TEST_F(BufferManagerTest, ABufferListedByRecordedWorkOutlivesCollectUntilTheListIsCleared)
{
    ReferencedHandles recorded;
    uint64_t id = 0;
    {
        const VertexHandle vertices = m_manager->CreateVertexBuffer(100);
        ASSERT_TRUE(vertices.IsValid());
        id = vertices.GetID();
        // The recorded list takes its own reference before the local handle leaves scope.
        recorded.AddVertexBuffer(vertices);
    }
    // The caller's handle is gone, but the frame that recorded a draw with the buffer may still read it.
    m_manager->Collect();
    // The recorded reference alone keeps the buffer in the table through a Collect.
    EXPECT_NE(m_manager->GetVertexBuffer(VertexHandle(id)), nullptr);

    recorded.Clear();
    m_manager->Collect();
    // With the last reference cleared, the next Collect removes the entry and the lookup finds
    // nothing.
    EXPECT_EQ(m_manager->GetVertexBuffer(VertexHandle(id)), nullptr);
}

TEST_F(BufferManagerTest, LookupsOfIdentifierZeroOfIdentifiersNeverIssuedAndOfCollectedOnesFindNothing)
{
    uint64_t collected[3] = {};
    {
        const CreatedBuffer created[] = {CreateVertex(*m_manager, 100), CreateStaging(*m_manager, 100),
                                         CreateSoftware(*m_manager, 100)};
        for(size_t i = 0; i < 3; ++i)
        {
            collected[i] = created[i].handle.GetID();
        }
    }
    // The handles left scope above, so this Collect removes all three entries.
    m_manager->Collect();

    for(const uint64_t id : {uint64_t(0), uint64_t(2), collected[0]})
    {
        EXPECT_EQ(m_manager->GetVertexBuffer(VertexHandle(id)), nullptr) << id;
    }
    for(const uint64_t id : {uint64_t(0), uint64_t(2), collected[1]})
    {
        EXPECT_EQ(m_manager->GetStagingBuffer(StagingHandle(Handle(id), 0, nullptr)), nullptr) << id;
    }
    for(const uint64_t id : {uint64_t(0), uint64_t(2), collected[2]})
    {
        EXPECT_EQ(m_manager->GetSoftwareBuffer(SoftHandle(id, 0, nullptr)), nullptr) << id;
    }
    // Nothing creates these kinds, so no identifier is known.
    for(const uint64_t id : {uint64_t(0), uint64_t(1)})
    {
        EXPECT_EQ(m_manager->GetUniformBuffer(UniformHandle(id)), nullptr) << id;
        EXPECT_EQ(m_manager->GetStorageBuffer(StorageBufferHandle(id)), nullptr) << id;
        // A TLAS lookup that finds nothing returns a null Vulkan handle rather than a null
        // pointer.
        EXPECT_EQ(m_manager->GetTLAS(TLASHandle(id)), VkAccelerationStructureKHR(VK_NULL_HANDLE)) << id;
    }
}

TEST_F(BufferManagerTest, BuffersCreatedAndDroppedOnSeveralThreadsDuringCollectionsAreAllAccountedFor)
{
    const uint64_t createdBefore = g_createdBuffers.load();
    const uint64_t destroyedBefore = g_destroyedBuffers.load();
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for(int thread = 0; thread < kThreads; ++thread)
    {
        threads.emplace_back(
            [&, thread]
            {
                for(int round = 0; round < kRounds; ++round)
                {
                    // Sizes cycle through 1000, 71000 and 141000 as (thread + round) % 3 steps
                    // through 0, 1 and 2, so threads hit different classes at the same time.
                    const uint64_t size = uint64_t(1000 + 70000 * ((thread + round) % 3));
                    for(const CreationCase& c : kCreations)
                    {
                        // Each handle is a temporary, dropped at once while the main thread may be
                        // collecting.
                        if(!c.create(*m_manager, size).handle.IsValid())
                        {
                            ++failures;
                        }
                    }
                }
            });
    }
    // These Collects run concurrently with the worker threads' creations and drops.
    for(int collection = 0; collection < 50; ++collection)
    {
        m_manager->Collect();
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // A final Collect after the join handles drops that came after the last concurrent Collect;
    // this is why no hot buffer may remain.
    m_manager->Collect();

    EXPECT_EQ(failures.load(), 0);
    const BufferStatistics statistics = m_manager->GetStatistics();
    EXPECT_EQ(statistics.vertex.hotCount + statistics.staging.hotCount + statistics.software.hotCount, 0u);
    // Every buffer made is either pooled or destroyed; none was lost or destroyed twice.
    EXPECT_EQ(g_createdBuffers.load() - createdBefore, g_destroyedBuffers.load() - destroyedBefore +
                                                           statistics.vertex.coldCount + statistics.staging.coldCount +
                                                           statistics.software.coldCount);
}

TEST_F(BufferManagerTest, DestroyingTheManagerLeavesTheBinListAndDestroysEveryBufferReferencedOrNot)
{
    const uint64_t createdBefore = g_createdBuffers.load();
    const uint64_t destroyedBefore = g_destroyedBuffers.load();
    // These handles outlive the manager itself.
    const CreatedBuffer kept[] = {CreateVertex(*m_manager, 100), CreateStaging(*m_manager, 100),
                                  CreateSoftware(*m_manager, 100)};
    for(const CreationCase& c : kCreations)
    {
        (void)c.create(*m_manager, 2 * kMiB);
    }
    m_manager->Collect();

    m_manager.reset();
    // Destroying the manager removed it from the list without any explicit Unregister.
    EXPECT_TRUE(m_bins.GetBins().empty());
    EXPECT_EQ(g_createdBuffers.load() - createdBefore, 6u);
    EXPECT_EQ(g_destroyedBuffers.load() - destroyedBefore, 6u);
    for(const CreatedBuffer& buffer : kept)
    {
        // A use count of 1 means the manager released its share and only the test's copy remains,
        // even though the buffer itself was destroyed.
        EXPECT_EQ(buffer.handle.GetUseCount(), 1);
    }
}

} // namespace
} // namespace orle::vulkan_test
