/*
 * Checks how an instance filters, ranks and opens physical devices, using fake GPUs that the shim
 * reports in place of real ones. Most tests build their own VulkanShim, give it fake GPUs and
 * create an instance whose entry points come from the shim. They then inspect the accepted device
 * list, the result of ComparePhysicalDevices, the vkCreateDevice calls the shim recorded and the
 * lines a LogRecorder captured. Two tests go through HeadlessVulkanContext instead. The last test
 * calls the queue-family search directly on plain properties.
 */
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include "Vulkan/EngineDeviceRequirements.h"

#include <gtest/gtest.h>

namespace orle::vulkan_test
{
namespace
{

// A GPU that meets everything the engine requires, unless a test takes something away.
FakeGpu CapableGpu(const std::string& name, VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                   uint64_t deviceLocalBytes = uint64_t(1) << 30)
{
    FakeGpu gpu;
    gpu.name = name;
    gpu.type = type;
    // A device-local heap of 1 GiB by default, plus a 4 GiB (1 << 32) heap without flags; the
    // ranking test varies only the device-local size.
    gpu.heaps = {{deviceLocalBytes, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {uint64_t(1) << 32, 0}};
    // The only extension the fake GPU lists, so any other required extension is reported missing.
    gpu.extensions = {"VK_KHR_synchronization2"};
    return gpu;
}

std::unique_ptr<VulkanInstance> CreateInstance(VulkanShim& shim)
{
    (void)shim;
    VulkanInstanceOptions options;
    // Entry points are resolved through the shim's static GetInstanceProcAddr, which is how the
    // instance sees the fake GPUs.
    options.getInstanceProcAddr = VulkanShim::GetInstanceProcAddr();
    return VulkanInstance::Create(HeadlessVulkanContext::GetApplicationInfo(), {}, options);
}

// Names of the accepted devices in the instance's order; rejected GPUs do not appear.
std::vector<std::string> GpuNames(const VulkanInstance& instance)
{
    std::vector<std::string> names;
    for(const VulkanPhysicalDevice& device : instance.GetPhysicalDevices())
    {
        names.emplace_back(device.GetDeviceName());
    }
    return names;
}

// Looks a GPU up by name. When the name is absent, it records a non-fatal failure and returns the
// first device so that the caller can go on.
const VulkanPhysicalDevice& FindGpu(const VulkanInstance& instance, const std::string& name)
{
    for(const VulkanPhysicalDevice& device : instance.GetPhysicalDevices())
    {
        if(name == device.GetDeviceName())
        {
            return device;
        }
    }
    ADD_FAILURE() << "no GPU named " << name;
    return instance.GetPhysicalDevices().front();
}

TEST(DeviceChoiceTest, GpusOutsideTheVulkanVersionWindowAreSkippedWithTheirReason)
{
    struct Case
    {
        uint32_t apiVersion;
        bool accepted;
        const char* warning;
    };
    // Versions are packed with VK_MAKE_API_VERSION. 1.0.5 is below the 1.1 floor, 1.1.0 and
    // 1.3.250 fall inside the window, and 2.0.0 is refused as too new. Only rejected cases expect
    // a warning.
    const Case cases[] = {
        {VK_MAKE_API_VERSION(0, 1, 0, 5), false, "Device skipped, minimum required feature level is Vulkan 1.1"},
        {VK_MAKE_API_VERSION(0, 1, 1, 0), true, nullptr},
        {VK_MAKE_API_VERSION(0, 1, 3, 250), true, nullptr},
        {VK_MAKE_API_VERSION(0, 2, 0, 0), false,
         "Device skipped, core api version too high, backward compatibility cannot be guaranteed."},
    };
    for(const Case& test : cases)
    {
        // Traces the packed version number, not its dotted form.
        SCOPED_TRACE(test.apiVersion);
        // A fresh shim and log for each case, so the device list and the lines belong to that
        // version alone.
        VulkanShim shim;
        FakeGpu gpu = CapableGpu("Versioned GPU");
        gpu.apiVersion = test.apiVersion;
        shim.SetFakeGpus({gpu});
        LogRecorder log;
        std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);

        ASSERT_NE(instance, nullptr);
        // A skipped GPU is left out of the list entirely.
        EXPECT_EQ(instance->GetPhysicalDevices().size(), test.accepted ? 1u : 0u);
        if(test.warning != nullptr)
        {
            EXPECT_TRUE(HasLine(log, "WARN", test.warning));
        }
        // Every case, accepted or not, expects the GPU to be announced by index, name and driver
        // version.
        EXPECT_TRUE(HasLine(log, "INFO", "Device 0: Versioned GPU (driver version: 1)"));
    }
}

TEST(DeviceChoiceTest, AGpuWhoseLayersOrExtensionsCannotBeListedIsSkipped)
{
    VulkanShim shim;
    FakeGpu noLayers = CapableGpu("No layers");
    noLayers.layerEnumerationResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    FakeGpu noExtensions = CapableGpu("No extensions");
    noExtensions.extensionEnumerationResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    // The two broken GPUs are enumerated first, so skipping them must not end the search before
    // the third.
    shim.SetFakeGpus({noLayers, noExtensions, CapableGpu("Fine")});
    LogRecorder log;
    std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);

    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(GpuNames(*instance), std::vector<std::string>{"Fine"});
    EXPECT_TRUE(HasLine(log, "WARN", "Device skipped, enumerating layers failed."));
    EXPECT_TRUE(HasLine(log, "WARN", "Device skipped, enumerating extensions failed."));
    // Besides each skip warning, the failing enumeration result itself is logged as an error.
    EXPECT_TRUE(HasLine(log, "ERRR", "Enumeration failed, error: ErrorOutOfHostMemory"));
}

TEST(DeviceChoiceTest, GpusRankByKindThenMarkedNameThenDeviceLocalMemory)
{
    struct Case
    {
        const char* description;
        FakeGpu first; // expected to be tried first
        FakeGpu second;
    };
    const uint64_t gib = uint64_t(1) << 30;
    // In each pair, the second GPU would win on the later criteria. 8 GiB integrated against 1 GiB
    // discrete shows that kind comes first. 16 GiB plain against 1 GiB with a marked name shows
    // that the name outranks memory. The last pair differs only in memory, 8 GiB over 2 GiB.
    const Case cases[] = {
        {"a discrete GPU beats an integrated one whose name is marked",
         CapableGpu("Plain Discrete", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, gib),
         CapableGpu("GeForce GTX Integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 8 * gib)},
        {"a marked name decides between discrete GPUs whatever their memory",
         CapableGpu("NVIDIA QUADRO Small", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, gib),
         CapableGpu("Plain Large", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 16 * gib)},
        {"device-local memory decides the rest", CapableGpu("Large", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8 * gib),
         CapableGpu("Small", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 2 * gib)},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        VulkanShim shim;
        // Enumerated in the reverse of the expected rank, so the result cannot come from
        // enumeration order.
        shim.SetFakeGpus({test.second, test.first});
        std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);
        ASSERT_NE(instance, nullptr);
        const VulkanPhysicalDevice& first = FindGpu(*instance, test.first.name);
        const VulkanPhysicalDevice& second = FindGpu(*instance, test.second.name);
        // ComparePhysicalDevices acts as a strict "ranks before" test: true one way and false the
        // other.
        EXPECT_TRUE(ComparePhysicalDevices(first, second));
        EXPECT_FALSE(ComparePhysicalDevices(second, first));

        // OpenDevice tries them in that order.
        (void)instance->OpenDevice({});
        // The recorded vkCreateDevice calls show the order OpenDevice used; the test expects one
        // call per GPU and ignores the returned ID.
        const std::vector<CreateDeviceCall> calls = shim.GetCreateDeviceCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].gpuName, test.first.name);
        EXPECT_EQ(calls[1].gpuName, test.second.name);
    }
    // Twins with the same kind, unmarked names and equal memory: neither ranks before the other,
    // as a strict ordering needs for equivalent elements.
    VulkanShim shim;
    shim.SetFakeGpus({CapableGpu("Twin A"), CapableGpu("Twin B")});
    std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(ComparePhysicalDevices(FindGpu(*instance, "Twin A"), FindGpu(*instance, "Twin B")));
    EXPECT_FALSE(ComparePhysicalDevices(FindGpu(*instance, "Twin B"), FindGpu(*instance, "Twin A")));
}

TEST(DeviceChoiceTest, MissingLayersAndExtensionsAreListedUnderOneLine)
{
    VulkanShim shim;
    shim.SetFakeGpus({CapableGpu("Lacking GPU")});
    std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);
    ASSERT_NE(instance, nullptr);
    VulkanDeviceRequirements requirements;
    // Added out of name order and including one extension the GPU has, so the expected lines show
    // both sorting and filtering.
    requirements.AddRequiredExtension("VK_KHR_zeta");
    requirements.AddRequiredExtension("VK_KHR_alpha");
    requirements.AddRequiredExtension("VK_KHR_synchronization2");
    requirements.AddRequiredLayer("VK_LAYER_VANTREL_missing");
    LogRecorder log;

    EXPECT_FALSE(instance->OpenDevice(requirements).IsValid());
    const int first = FindLine(log, "WARN", "Not allowing 'Lacking GPU' to be opened due to missing functionality:");
    ASSERT_GE(first, 0);
    // The layer comes first, then the missing extensions sorted by name (alpha before zeta);
    // VK_KHR_synchronization2 is present, so it is not listed.
    const std::vector<LoggedLine> expected = {
        {"WARN", "-Layer 'VK_LAYER_VANTREL_missing' is missing."},
        {"WARN", "-Extension 'VK_KHR_alpha' is missing."},
        {"WARN", "-Extension 'VK_KHR_zeta' is missing."},
    };
    const auto& lines = log.GetLines();
    // Ensures the header line and the three detail lines after it are all in the log before they
    // are sliced out.
    ASSERT_GE(lines.size(), size_t(first) + 4);
    EXPECT_EQ(std::vector<LoggedLine>(lines.begin() + first + 1, lines.begin() + first + 4), expected);
    // The GPU is rejected before any vkCreateDevice call.
    EXPECT_TRUE(shim.GetCreateDeviceCalls().empty());
}

TEST(DeviceChoiceTest, TheFirstFailingCheckAloneExplainsARejection)
{
    struct Case
    {
        const char* description;
        FakeGpu gpu;
        const char* expected;
    };
    // Each GPU fails exactly one check, except the compute-only one, which also loses its
    // extensions to show that only the first failed check is reported.
    FakeGpu noGraphics = CapableGpu("Compute Only");
    // A single family with compute and transfer but no graphics bit.
    noGraphics.queueFamilies = {{VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}}};
    noGraphics.extensions.clear(); // would also be missing: the queue check comes first
    FakeGpu noVertexFormats = CapableGpu("No Vertex Formats");
    // Cleared buffer format features make the vertex attribute check fail.
    noVertexFormats.bufferFeatures = 0;
    FakeGpu noFeatures = CapableGpu("No Features");
    // With allFeatures false, the features check fails.
    noFeatures.allFeatures = VK_FALSE;
    const Case cases[] = {
        {"queue families", noGraphics,
         "Not allowing 'Compute Only' to be opened because it does not support all required queue families."},
        {"vertex formats", noVertexFormats,
         "Not allowing 'No Vertex Formats' to be opened because it does not support all required vertex attribute "
         "types."},
        {"features", noFeatures,
         "Not allowing 'No Features' to be opened because it does not support all required features."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        VulkanShim shim;
        shim.SetFakeGpus({test.gpu});
        std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);
        ASSERT_NE(instance, nullptr);
        VulkanDeviceRequirements requirements;
        // The engine's own requirements, so each GPU is judged by the checks the engine uses.
        AddEngineDeviceRequirements(requirements);
        LogRecorder log;

        EXPECT_FALSE(instance->OpenDevice(requirements).IsValid());
        // Exactly one warning: checks after the failing one add nothing.
        EXPECT_EQ(CountLines(log, "WARN"), 1u);
        EXPECT_TRUE(HasLine(log, "WARN", test.expected));
        // The final error is logged because the only candidate was rejected.
        EXPECT_TRUE(HasLine(log, "ERRR",
                            "Cannot open Vulkan device because no suitable device is available. Please "
                            "make sure you meet the minimum system requirements."));
    }
}

TEST(DeviceChoiceTest, EveryFamilyIsRequestedWithAtMostTwoQueues)
{
    VulkanShim shim;
    FakeGpu gpu = CapableGpu("Many Queues");
    gpu.queueFamilies = {
        {VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 16, 64, {1, 1, 1}},
        {VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 2, 64, {1, 1, 1}},
        {VK_QUEUE_TRANSFER_BIT, 1, 64, {1, 1, 1}},
    };
    shim.SetFakeGpus({gpu});
    std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);
    ASSERT_NE(instance, nullptr);

    (void)instance->OpenDevice({});
    const std::vector<CreateDeviceCall> calls = shim.GetCreateDeviceCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The families have 16, 2 and 1 queues, and each is requested with min(count, 2), giving 2, 2
    // and 1.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 2}, {1, 2}, {2, 1}};
    EXPECT_EQ(calls[0].queueRequests, expected);
    // One priority per requested queue, 2 + 2 + 1 = 5 in all, each 0.5.
    EXPECT_EQ(calls[0].priorities, std::vector<float>(5, 0.5f));
}

TEST(DeviceChoiceTest, ARefusedDeviceMovesOnToTheNextGpuWithFreshRequirements)
{
    VulkanShim shim;
    // Ranks first (discrete) but refuses vkCreateDevice; it also lacks the optional memory-budget extension, which
    // must not be stripped for the software GPU tried next.
    FakeGpu refusing = CapableGpu("Refusing GPU");
    refusing.createDeviceResult = VK_ERROR_INITIALIZATION_FAILED;
    shim.SetFakeGpus({refusing}, true);
    LogRecorder log;
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create({&shim, true});
    ASSERT_NE(context, nullptr);

    EXPECT_TRUE(HasLine(log, "ERRR", "Handle open failed, error: ErrorInitializationFailed"));
    EXPECT_TRUE(HasLine(log, "WARN", "Opening device 'Refusing GPU' failed, trying next device."));
    EXPECT_TRUE(HasLine(log, "INFO", "Vulkan device was successfully found and opened"));
    // Two attempts: the refusing GPU first, then the GPU that opened.
    const std::vector<CreateDeviceCall> calls = shim.GetCreateDeviceCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].gpuName, "Refusing GPU");
    const auto enables = [](const CreateDeviceCall& call, const std::string& extension)
    {
        return std::find(call.extensions.begin(), call.extensions.end(), extension) != call.extensions.end();
    };
    EXPECT_FALSE(enables(calls[0], "VK_EXT_memory_budget"));
    // The second attempt still asks for VK_EXT_memory_budget, so leaving it out for the first GPU
    // did not change the requirements used for the next one.
    EXPECT_TRUE(enables(calls[1], "VK_EXT_memory_budget"));
    // The opened device reports the extension as enabled, not merely requested.
    EXPECT_TRUE(context->GetDevice().IsExtensionEnabled("VK_EXT_memory_budget"));
}

TEST(DeviceChoiceTest, EveryCandidateFailingEndsWithAWarningAndNoDevice)
{
    VulkanShim shim;
    shim.SetFakeGpus({CapableGpu("First"), CapableGpu("Second")});
    std::unique_ptr<VulkanInstance> instance = CreateInstance(shim);
    ASSERT_NE(instance, nullptr);
    LogRecorder log;

    const VulkanDeviceID id = instance->OpenDevice({});
    // A default-constructed VulkanDeviceID is what OpenDevice returns when no device was opened.
    EXPECT_EQ(id, VulkanDeviceID{});
    EXPECT_TRUE(HasLine(log, "WARN", "Could not open Vulkan device, no suitable device could be opened."));
}

TEST(DeviceChoiceTest, AnImpossibleRequiredExtensionOnTheSoftwareGpuIsExplained)
{
    VulkanShim shim;
    // No fake GPUs are set on this shim, so the candidates are what the driver reports.
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create({&shim, false});
    ASSERT_NE(context, nullptr);
    VulkanDeviceRequirements requirements = HeadlessVulkanContext::MakeDeviceRequirements();
    // The headless requirements plus one extension the GPU lacks, which alone should cause the
    // rejection.
    requirements.AddRequiredExtension("VK_VANTREL_impossible");
    LogRecorder log;

    EXPECT_FALSE(context->GetInstance().OpenDevice(requirements).IsValid());
    const auto& lines = log.GetLines();
    // The GPU name is not fixed here, so the header line is found by its fixed suffix. With no
    // match, line equals lines.size() and the first assertion below stops the test.
    const int line = int(std::find_if(lines.begin(), lines.end(),
                                      [](const LoggedLine& entry)
                                      {
                                          return entry.level == "WARN" &&
                                                 entry.text.find("' to be opened due to missing functionality:") !=
                                                     std::string::npos;
                                      }) -
                         lines.begin());
    ASSERT_LT(size_t(line), lines.size());
    ASSERT_LT(size_t(line) + 1, lines.size());
    // The first detail line after the header names the impossible extension.
    EXPECT_EQ(lines[line + 1], (LoggedLine{"WARN", "-Extension 'VK_VANTREL_impossible' is missing."}));
}

TEST(DeviceChoiceTest, QueueFamiliesAreChosenByTheirCapabilities)
{
    using Families = std::vector<vk::QueueFamilyProperties>;
    // Builds queue family properties with the given flags and queue count, 1 by default.
    const auto family = [](VkQueueFlags flags, uint32_t count = 1)
    {
        return vk::QueueFamilyProperties(vk::QueueFlags(flags), count);
    };
    const VkQueueFlags all = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    const VkQueueFlags computeTransfer = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    struct Case
    {
        const char* description;
        Families families;
        std::optional<uint32_t> graphics;
        std::optional<uint32_t> transfer;
    };
    // Compute is expected at the graphics index in every case. With two all-capable families,
    // graphics and compute take the last one (1) and transfer takes the other (0). A transfer-only
    // family with 0 queues is skipped, so transfer falls back to family 0, which graphics also
    // uses. With no explicit transfer bit anywhere, no transfer family is found.
    const Case cases[] = {
        {"a dedicated transfer family wins",
         {family(all), family(computeTransfer), family(VK_QUEUE_TRANSFER_BIT)},
         0,
         2},
        {"a compute family with transfer comes next", {family(all), family(computeTransfer)}, 0, 1},
        {"no explicit transfer bit anywhere", {family(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)}, 0, std::nullopt},
        {"the last graphics and compute family wins", {family(all), family(all)}, 1, 0},
        {"a family without queues is never chosen", {family(all), family(VK_QUEUE_TRANSFER_BIT, 0)}, 0, 0},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        std::optional<uint32_t> graphics;
        std::optional<uint32_t> compute;
        std::optional<uint32_t> transfer;
        // Called statically on plain properties, with no GPU or shim involved.
        VulkanPhysicalDevice::FindQueueFamilyIndices(test.families, graphics, compute, transfer);
        EXPECT_EQ(graphics, test.graphics);
        EXPECT_EQ(compute, test.graphics);
        EXPECT_EQ(transfer, test.transfer);
    }
}

} // namespace
} // namespace orle::vulkan_test
