/*
 * Builds real engines through TestEngine and checks creation and shutdown through their log lines,
 * the order of garbage bins, the texels of the utility images, and the cleanup after a failed
 * creation. The fixture points XDG_DATA_HOME at a fresh temporary folder, so the pipeline cache
 * written at shutdown lands there and is removed in TearDown. The failure cases route Vulkan calls
 * through a VulkanShim. Its overrides fake a failed instance, no GPU, too few samplers or a
 * refused image, while counting hooks tally destroyed devices and instances in globals reset per
 * case.
 */
#include "Engine/GraphicsEngine.h"
#include "Core/ApplicationInfo.h"
#include "Core/File.h"
#include "Core/MainThread.h"
#include "Engine/BufferManager.h"
#include "Engine/ImageManager.h"
#include "Engine/SyncManager.h"
#include "Engine/TransferManager.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/ShaderManagerDouble.h"
#include "Support/TestEngine.h"
#include "Support/VulkanShim.h"
#include "TransferTestSupport.h"
#include "Vulkan/VulkanDevice.h"

#include "../Vulkan/VulkanTestLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orle::engine_test
{
namespace
{

using vulkan_test::FindLine;
using vulkan_test::LogRecorder;
using vulkan_test::ReadBackImage;
using vulkan_test::VulkanShim;

class GraphicsEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { (void)MainThread::GetInstance(); }

    void SetUp() override
    {
        // The pipeline cache goes to the local data folder, which is the test's own.
        char pattern[] = "/tmp/orle-engine-test-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so pattern then names the folder it created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dataHome = pattern;
        // Overwrite flag 1 replaces any value the environment already had.
        setenv("XDG_DATA_HOME", pattern, 1);
    }

    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        // The error_code overload keeps TearDown from throwing if removal fails.
        std::filesystem::remove_all(m_dataHome, ignored);
    }

    // The lines' positions in the log, which must rise; -1 marks a missing line.
    static std::vector<int> FindInOrder(const LogRecorder& log,
                                        const std::vector<std::pair<std::string, std::string>>& lines)
    {
        std::vector<int> positions;
        for(const auto& [level, text] : lines)
        {
            positions.push_back(FindLine(log, level, text));
        }
        return positions;
    }

    std::filesystem::path m_dataHome;
};

TEST_F(GraphicsEngineTest, CreationLogsEveryStageAndShutdownSavesThePipelineCache)
{
    LogRecorder log;
    std::unique_ptr<TestEngine> engine = TestEngine::Create();
    ASSERT_NE(engine->Get(), nullptr);

    const std::vector<int> positions = FindInOrder(log, {{"INFO", "Creating GraphicsEngine."},
                                                         {"INFO", "Creating new VulkanInstance"},
                                                         {"INFO", "Initializing Managers."},
                                                         {"INFO", "Creating new ImageManager"},
                                                         {"INFO", "Setting up PipelineManager caching."},
                                                         {"INFO", "Successfully initialized the managers."},
                                                         {"INFO", "Loading engine resources."},
                                                         {"INFO", "Successfully loaded all resources."},
                                                         {"INFO", "GraphicsEngine creation succeeded."}});
    // Every stage must be logged, and each at a later position than the one before it.
    for(size_t i = 0; i < positions.size(); ++i)
    {
        EXPECT_GE(positions[i], 0) << "line " << i;
        if(i > 0)
        {
            EXPECT_GT(positions[i], positions[i - 1]) << "line " << i;
        }
    }

    const File cacheFile =
        vulkan_test::HeadlessVulkanContext::GetApplicationInfo().GetLocalDataFolder().Join("PipelineCache.bin");
    // The cache file does not exist until DestroyEngine writes it.
    EXPECT_FALSE(std::filesystem::exists(std::string(cacheFile.GetPath())));
    engine->DestroyEngine();
    EXPECT_TRUE(std::filesystem::exists(std::string(cacheFile.GetPath()))) << cacheFile.GetPath();
    ASSERT_GE(log.GetLines().size(), 2u);
    EXPECT_EQ(log.GetLines()[log.GetLines().size() - 1].text, "Successfully destroyed the GraphicsEngine.");
    // Destruction must begin after the last creation line.
    EXPECT_GE(FindLine(log, "INFO", "Destroying GraphicsEngine."), positions.back());
}

TEST_F(GraphicsEngineTest, BinsAreCollectedFromTheNewestManagerToTheOldest)
{
    std::unique_ptr<TestEngine> engine = TestEngine::Create();
    ASSERT_NE(engine->Get(), nullptr);
    GraphicsEngine& graphics = *engine->Get();

    auto* shaderBin = dynamic_cast<GarbageBin*>(graphics.GetShaderManager());
    // Newest first: the shader manager was registered last and the sync manager first.
    const std::vector<GarbageBin*> expected = {shaderBin, static_cast<GarbageBin*>(graphics.GetTransferManager()),
                                               static_cast<GarbageBin*>(graphics.GetBufferManager()),
                                               static_cast<GarbageBin*>(graphics.GetImageManager()),
                                               static_cast<GarbageBin*>(graphics.GetSyncManager())};
    EXPECT_EQ(graphics.GetGarbageBins().GetBins(), expected);
    // Registering a manager that is already listed fails and leaves the order untouched.
    EXPECT_FALSE(graphics.RegisterGarbageBin(*graphics.GetBufferManager()));
    EXPECT_EQ(graphics.GetGarbageBins().GetBins(), expected);
}

TEST_F(GraphicsEngineTest, UtilityImagesAreTransparentOpaqueBlackAndOpaqueWhite)
{
    std::unique_ptr<TestEngine> engine = TestEngine::Create();
    ASSERT_NE(engine->Get(), nullptr);
    GraphicsEngine& graphics = *engine->Get();

    struct Case
    {
        const char* name;
        const ImageHandle& handle;
        std::array<uint8_t, 4> texel;
    };
    const Case cases[] = {{"transparent", graphics.GetTransparentImage(), {0, 0, 0, 0}},
                          {"black", graphics.GetBlackImage(), {0, 0, 0, 255}},
                          {"white", graphics.GetWhiteImage(), {255, 255, 255, 255}}};
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const VulkanImage* image = graphics.GetImageManager()->GetImage(test.handle);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetFormat().width, 4u);
        EXPECT_EQ(image->GetFormat().height, 4u);
        EXPECT_EQ(image->GetFormat().format, vk::Format::eR8G8B8A8Unorm);
        const std::vector<std::vector<uint8_t>> levels = ReadBackImage(*graphics.GetDevice(), *image, 4);
        ASSERT_EQ(levels.size(), 1u);
        // One 4x4 level of RGBA8 texels is 16 × 4 = 64 bytes.
        ASSERT_EQ(levels[0].size(), 64u);
        for(size_t texel = 0; texel < 16; ++texel)
        {
            EXPECT_TRUE(std::equal(test.texel.begin(), test.texel.end(), levels[0].begin() + long(texel * 4)))
                << "texel " << texel;
        }
    }
}

// What the shim does to the GPU for one failure of creation.
VKAPI_ATTR void VKAPI_CALL PropertiesWith215Samplers(VkPhysicalDevice device, VkPhysicalDeviceProperties2* properties)
{
    // Calls the next implementation first, then lowers the sampler limit to 215, one below the 216
    // the image manager's error says it needs.
    VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2")(device,
                                                                                                     properties);
    properties->properties.limits.maxSamplerAllocationCount = 215;
}

VKAPI_ATTR VkResult VKAPI_CALL RefuseSmallImages(VkDevice device, const VkImageCreateInfo* info,
                                                 const VkAllocationCallbacks* allocator, VkImage* image)
{
    // Only images of the utility size fail, so every other image is created normally.
    if(info->extent.width == GraphicsEngine::kUtilityImageSize &&
       info->extent.height == GraphicsEngine::kUtilityImageSize)
    {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkCreateImage>("vkCreateImage")(device, info, allocator, image);
}

VKAPI_ATTR VkResult VKAPI_CALL FailLayerEnumeration(uint32_t*, VkLayerProperties*)
{
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// The hooks are plain functions with no context, so the counts live in globals that each case
// resets.
std::atomic<int> g_destroyedDevices{0};
std::atomic<int> g_destroyedInstances{0};

VKAPI_ATTR void VKAPI_CALL CountingDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator)
{
    ++g_destroyedDevices;
    VulkanShim::Current().Next<PFN_vkDestroyDevice>("vkDestroyDevice")(device, allocator);
}

VKAPI_ATTR void VKAPI_CALL CountingDestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator)
{
    ++g_destroyedInstances;
    VulkanShim::Current().Next<PFN_vkDestroyInstance>("vkDestroyInstance")(instance, allocator);
}

TEST_F(GraphicsEngineTest, FailedCreationLogsWhyAndDestroysWhatWasMade)
{
    struct Case
    {
        const char* name;
        std::function<void(VulkanShim&)> configure;
        std::vector<std::string> errors; // in order
        int destroyedDevices;
        int destroyedInstances;
    };
    // The expected destroy counts track how far creation got: nothing without an instance, only
    // the instance when no GPU is found, and both once a device exists.
    const Case cases[] = {
        {"no instance",
         [](VulkanShim& shim) {
             shim.Override("vkEnumerateInstanceLayerProperties",
                           reinterpret_cast<PFN_vkVoidFunction>(&FailLayerEnumeration));
         },
         {"Failed creating GraphicsEngine, VulkanInstance is required to open a GPU device."},
         0,
         0},
        {"no device",
         [](VulkanShim& shim) { shim.SetFakeGpus({}); },
         {"Failed creating GraphicsEngine, no suitable GPU device could be found."},
         0,
         1},
        {"215 samplers",
         [](VulkanShim& shim) {
             shim.Override("vkGetPhysicalDeviceProperties2",
                           reinterpret_cast<PFN_vkVoidFunction>(&PropertiesWith215Samplers));
         },
         {"ImageManager creation failed, this device only supports 215 samplers but we need 216.",
          "Failed initializing GraphicsEngine, failed creating image manager."},
         1,
         1},
        {"refused utility upload",
         [](VulkanShim& shim)
         { shim.Override("vkCreateImage", reinterpret_cast<PFN_vkVoidFunction>(&RefuseSmallImages)); },
         {"Failed loading utility image."},
         1,
         1},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        g_destroyedDevices = 0;
        g_destroyedInstances = 0;
        VulkanShim shim;
        test.configure(shim);
        shim.Override("vkDestroyDevice", reinterpret_cast<PFN_vkVoidFunction>(&CountingDestroyDevice));
        shim.Override("vkDestroyInstance", reinterpret_cast<PFN_vkVoidFunction>(&CountingDestroyInstance));
        LogRecorder log;
        {
            TestEngineOptions options;
            options.shim = &shim;
            std::unique_ptr<TestEngine> engine = TestEngine::Create(options);
            EXPECT_EQ(engine->Get(), nullptr);
        }

        // Each error must follow the start of creation and the error listed before it.
        int previous = FindLine(log, "INFO", "Creating GraphicsEngine.");
        ASSERT_GE(previous, 0);
        for(const std::string& error : test.errors)
        {
            const int position = FindLine(log, "ERRR", error);
            EXPECT_GT(position, previous) << error;
            previous = position;
        }
        // Even a failed creation runs the destroy path after its last error and ends with the
        // destruction success line.
        EXPECT_GT(FindLine(log, "INFO", "Destroying GraphicsEngine."), previous);
        ASSERT_FALSE(log.GetLines().empty());
        EXPECT_EQ(log.GetLines().back().text, "Successfully destroyed the GraphicsEngine.");
        EXPECT_EQ(FindLine(log, "INFO", "GraphicsEngine creation succeeded."), -1);
        EXPECT_EQ(g_destroyedDevices.load(), test.destroyedDevices);
        EXPECT_EQ(g_destroyedInstances.load(), test.destroyedInstances);
    }
}

} // namespace
} // namespace orle::engine_test
