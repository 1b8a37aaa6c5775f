/*
 * Tests VulkanInstance creation, partly through HeadlessVulkanContext and partly through a
 * VulkanShim whose entry point is handed to VulkanInstance::Create. The tests cover the log lines
 * a successful creation writes, validation errors reaching the test context's messenger, failures
 * that only warn and failures that stop creation, optional layers and extensions dropped when the
 * loader lacks them, a machine without GPUs, and when the beforeDestroy hook runs. Overrides are
 * plain functions that reach the loader through VulkanShim::Current, so the values a test reads
 * are kept in a global.
 */
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orle::vulkan_test
{
namespace
{

// What the last vkCreateInstance through the shim carried in its layer-settings structure.
struct CapturedLayerSettings
{
    bool chained = false;
    std::vector<std::string> settingNames;
};
// Global because an override is a bare function pointer; CapturingCreateInstance resets it on each
// call.
CapturedLayerSettings g_capturedSettings;

// Walks the create info's pNext chain, records the setting names of any layer-settings structure,
// then forwards the call to the loader's vkCreateInstance so the instance is still created.
VKAPI_ATTR VkResult VKAPI_CALL CapturingCreateInstance(const VkInstanceCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkInstance* instance)
{
    g_capturedSettings = {};
    for(auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext)
    {
        if(next->sType == kStructureTypeLayerSettingsCreateInfo)
        {
            const auto* settings = reinterpret_cast<const VulkanLayerSettingsCreateInfo*>(next);
            g_capturedSettings.chained = true;
            for(uint32_t i = 0; i < settings->settingCount; ++i)
            {
                g_capturedSettings.settingNames.emplace_back(settings->settings[i].settingName);
            }
        }
    }
    return VulkanShim::Current().Next<PFN_vkCreateInstance>("vkCreateInstance")(info, allocator, instance);
}

// Fails every query for a layer's extensions, while the global query (null layer) still reaches
// the loader.
VKAPI_ATTR VkResult VKAPI_CALL FailingLayerExtensions(const char* layer, uint32_t* count,
                                                      VkExtensionProperties* properties)
{
    if(layer != nullptr)
    {
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkEnumerateInstanceExtensionProperties>(
        "vkEnumerateInstanceExtensionProperties")(layer, count, properties);
}

// Reports no layers for both the count call and the fill call, so the array is never written.
VKAPI_ATTR VkResult VKAPI_CALL NoLayers(uint32_t* count, VkLayerProperties*)
{
    *count = 0;
    return VK_SUCCESS;
}

// Creates an instance through the current shim's entry point, with every other option left at its
// default.
std::unique_ptr<VulkanInstance> CreateThroughShim(VulkanInstanceRequirements requirements)
{
    VulkanInstanceOptions options;
    options.getInstanceProcAddr = VulkanShim::GetInstanceProcAddr();
    return VulkanInstance::Create(HeadlessVulkanContext::GetApplicationInfo(), std::move(requirements), options);
}

TEST(VulkanInstanceTest, OpensTheSoftwareGpuWithValidationAndLogsTheEnvironment)
{
    LogRecorder log;
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create();
    ASSERT_NE(context, nullptr);

    // Debian 12's loader is 1.3.x: the patch number is not printed.
    EXPECT_TRUE(HasLine(log, "INFO", "The current system supports Vulkan 1.3."));
    for(const char* line :
        {"Creating new VulkanInstance", "Enumerating instance layers", "Instance layer enumeration completed",
         "Enumerating instance extensions", "Instance extension enumeration completed",
         "Initializing extension pointers", "Enumerating physical devices", "Physical device enumeration completed",
         "Successfully created VulkanInstance", "Vulkan device was successfully found and opened",
         "Creating VulkanMemoryAllocator", "Successfully created VulkanMemoryAllocator",
         "Successfully opened device handle"})
    {
        EXPECT_TRUE(HasLine(log, "INFO", line)) << line;
    }
    EXPECT_TRUE(HasLine(log, "INFO", "Successfully retreived instance handle for application 'VulkanTests'"));
    // A successful creation writes no error-level line.
    EXPECT_EQ(CountLines(log, "ERRR"), 0u);

    // The layer list names the validation layer with its own extensions enumerated beneath it.
    const auto& lines = log.GetLines();
    const bool listsValidation =
        std::any_of(lines.begin(), lines.end(),
                    [](const LoggedLine& line)
                    { return line.text.find(": VK_LAYER_KHRONOS_validation (version: ") != std::string::npos; });
    EXPECT_TRUE(listsValidation);

    const VulkanDevice& device = context->GetDevice();
    // The software GPU's name contains "llvmpipe".
    EXPECT_NE(std::string(device.GetPhysicalDevice().GetDeviceName()).find("llvmpipe"), std::string::npos);
    EXPECT_TRUE(device.IsExtensionEnabled("VK_KHR_synchronization2"));
    EXPECT_TRUE(context->GetMessenger().GetErrors().empty());
}

// The test context itself: an invalid call reaches its messenger, which would fail the test were the error not
// expected here.
TEST(VulkanInstanceTest, TheValidationLayerReportsInvalidCallsToTheTestContext)
{
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create();
    ASSERT_NE(context, nullptr);
    const VulkanDevice& device = context->GetDevice();
    VkFenceCreateInfo invalid{};
    // A semaphore sType on a fence create info, which the validation layer reports as a bad sType.
    invalid.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFence fence = VK_NULL_HANDLE;

    // Errors are expected only around this one call, so any later error still fails the test.
    context->GetMessenger().SetExpectErrors(true);
    const VkResult result = device.GetDispatch().vkCreateFence(device.GetHandle(), &invalid, nullptr, &fence);
    context->GetMessenger().SetExpectErrors(false);
    // The driver may create the fence anyway; it is destroyed so it does not outlive the device.
    if(result == VK_SUCCESS)
    {
        device.GetDispatch().vkDestroyFence(device.GetHandle(), fence, nullptr);
    }
    ASSERT_FALSE(context->GetMessenger().GetErrors().empty());
    EXPECT_NE(context->GetMessenger().GetErrors().front().find("sType"), std::string::npos);
}

TEST(VulkanInstanceTest, AFailedVersionQueryOnlyWarns)
{
    VulkanShim shim;
    // Only the first version query fails; the count defaults to one.
    shim.FailNext("vkEnumerateInstanceVersion", VK_ERROR_INITIALIZATION_FAILED);
    LogRecorder log;
    std::unique_ptr<VulkanInstance> instance = CreateThroughShim({});

    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(HasLine(log, "WARN",
                        "Failed querying supported vulkan version, most likely the driver is outdated or "
                        "doesn't support Vulkan at all."));
    // The failed query is the only warning, and creation goes on.
    EXPECT_EQ(CountLines(log, "WARN"), 1u);
    EXPECT_TRUE(HasLine(log, "INFO", "Successfully created VulkanInstance"));
}

TEST(VulkanInstanceTest, ALayerWhoseExtensionsCannotBeListedFailsCreation)
{
    VulkanShim shim;
    shim.Override("vkEnumerateInstanceExtensionProperties",
                  reinterpret_cast<PFN_vkVoidFunction>(&FailingLayerExtensions));
    LogRecorder log;

    // Unlike the version query, a failed layer extension query stops creation and returns null.
    EXPECT_EQ(CreateThroughShim({}), nullptr);
    EXPECT_TRUE(HasLine(log, "ERRR", "Enumeration failed"));
    EXPECT_TRUE(HasLine(log, "ERRR",
                        "VulkanInstance creation failed, layer enumeration failed but is needed to "
                        "determine which features to use."));
}

TEST(VulkanInstanceTest, ALoaderWithoutLayersSaysSoAndCreationGoesOn)
{
    VulkanShim shim;
    shim.Override("vkEnumerateInstanceLayerProperties", reinterpret_cast<PFN_vkVoidFunction>(&NoLayers));
    LogRecorder log;
    std::unique_ptr<VulkanInstance> instance = CreateThroughShim({});

    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(HasLine(log, "INFO", "No supported layers were found"));
    EXPECT_TRUE(instance->GetLayers().empty());
}

TEST(VulkanInstanceTest, AMissingRequiredExtensionFailsCreationWithTheDriversAnswer)
{
    VulkanInstanceRequirements requirements;
    requirements.AddRequiredExtension("VK_VANTREL_no_such_extension");
    LogRecorder log;

    // No shim: the real loader refuses the unknown required extension, and its result is logged by
    // name.
    EXPECT_EQ(VulkanInstance::Create(HeadlessVulkanContext::GetApplicationInfo(), requirements), nullptr);
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed fetching instance handle, error: ErrorExtensionNotPresent"));
    EXPECT_TRUE(HasLine(log, "ERRR", "VulkanInstance creation failed, we need a valid instance handle."));
}

TEST(VulkanInstanceTest, OptionalLayersAndExtensionsTheLoaderLacksAreDroppedAndValidationGetsItsSettings)
{
    struct Case
    {
        const char* optionalLayer;
        std::vector<std::string> expectedLayers;
        std::vector<std::string> expectedSettings;
    };
    // When the validation layer is present it is kept and gets these two settings; when the layer
    // is missing it is dropped, yet a layer-settings structure is still chained, with no settings.
    const Case cases[] = {
        {"VK_LAYER_KHRONOS_validation", {"VK_LAYER_KHRONOS_validation"}, {"validate_sync", "gpuav_enable"}},
        {"VK_LAYER_VANTREL_missing", {}, {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.optionalLayer);
        // The shim is declared before the instance, so the instance is destroyed first at the end
        // of each iteration and the shim outlives it.
        VulkanShim shim;
        shim.Override("vkCreateInstance", reinterpret_cast<PFN_vkVoidFunction>(&CapturingCreateInstance));
        VulkanInstanceRequirements requirements;
        requirements.AddOptionalLayer(test.optionalLayer);
        requirements.AddRequiredExtension("VK_EXT_debug_utils");
        requirements.AddOptionalExtension("VK_VANTREL_missing_extension");
        ValidationMessenger messenger;
        VulkanInstanceOptions options;
        options.getInstanceProcAddr = VulkanShim::GetInstanceProcAddr();
        options.createInfoNext = messenger.GetCreateInfo();
        std::unique_ptr<VulkanInstance> instance =
            VulkanInstance::Create(HeadlessVulkanContext::GetApplicationInfo(), requirements, options);

        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetRequirements().GetOptionalLayers(), test.expectedLayers);
        // The missing optional extension is dropped in both cases.
        EXPECT_TRUE(instance->GetRequirements().GetOptionalExtensions().empty());
        EXPECT_TRUE(g_capturedSettings.chained);
        EXPECT_EQ(g_capturedSettings.settingNames, test.expectedSettings);
    }
}

TEST(VulkanInstanceTest, AMachineWithoutGpusStillGetsAnInstance)
{
    VulkanShim shim;
    // An empty list with real GPUs not kept leaves the instance with no GPU at all.
    shim.SetFakeGpus({});
    LogRecorder log;
    std::unique_ptr<VulkanInstance> instance = CreateThroughShim({});

    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->GetPhysicalDevices().empty());
    // Opening a device without any GPU gives an invalid ID and logs the error below, but the
    // instance itself stays valid.
    EXPECT_FALSE(instance->OpenDevice({}).IsValid());
    EXPECT_TRUE(HasLine(log, "ERRR",
                        "Cannot open Vulkan device because no suitable device is available. Please make "
                        "sure you meet the minimum system requirements."));
}

TEST(VulkanInstanceTest, TheOwnersHookRunsOnceAfterTheDevicesAreClosedAndBeforeTheInstanceGoes)
{
    VulkanInstanceOptions options;
    int calls = 0;
    bool devicesClosed = false;
    bool instanceAlive = false;
    // Captured by reference, so the hook sees the ID assigned after it was set.
    VulkanDeviceID deviceId;
    options.beforeDestroy = [&](const VulkanInstance& instance)
    {
        ++calls;
        devicesClosed = instance.FindDevice(deviceId) == nullptr;
        instanceAlive = instance.GetHandle() != VK_NULL_HANDLE;
    };
    std::unique_ptr<VulkanInstance> instance = VulkanInstance::Create(
        HeadlessVulkanContext::GetApplicationInfo(), HeadlessVulkanContext::MakeInstanceRequirements(), options);
    ASSERT_NE(instance, nullptr);
    deviceId = instance->OpenDevice(HeadlessVulkanContext::MakeDeviceRequirements());
    ASSERT_NE(instance->FindDevice(deviceId), nullptr);

    // Destroying the instance closes its device first, then runs the hook once while the instance
    // handle is still valid.
    instance.reset();

    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(devicesClosed);
    EXPECT_TRUE(instanceAlive);
}

} // namespace
} // namespace orle::vulkan_test
