/*
 * Exercises the image manager on a headless Vulkan device, through a shim whose plain-function
 * overrides record image creations and inject driver failures. The fixture makes a fresh manager
 * on its own garbage bin list for each test. Tests create sampled, storage and multisample images
 * and drop their handles. Collect moves unreferenced images to a cold list, and Reclaim destroys
 * cold images. Reuse, identifiers and statistics are checked by counting the vkCreateImage calls
 * the probe recorded. The probe's state is static and records every earlier call in the test, so
 * tests reset it before any count they read; typed tests run each life-cycle scenario against all
 * three image kinds.
 */
#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"

#include "../Vulkan/VulkanTestLog.h"

#include "Engine/GarbageBinList.h"
#include "Engine/ImageManager.h"
#include "Engine/ImageStatistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// What the image manager asks of the driver, seen through the shim: every vkCreateImage with the parts of its
// description the manager chooses, a number of image creations that fail with VK_ERROR_OUT_OF_DEVICE_MEMORY, a
// sampler creation that fails with VK_ERROR_OUT_OF_HOST_MEMORY, and one format whose optimal tiling is reported with
// the blit features mip generation needs. Only the library's view changes: failed calls never reach the driver, and
// the faked features are only used for a format whose images are valid either way.
//
// The shim's overrides are plain functions, so what they record is process-wide state, reset before every test.
class ImageDriverProbe
{
public:
    // The three create-info fields the tests compare, copied when the call arrives, before it is
    // failed or passed on.
    struct ImageCreation
    {
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkImageUsageFlags usage = 0;
        VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    };

    // Registers the overrides with the shim; the fixture installs them through ConfigureShim, so
    // the library's image, sampler and format-property queries pass through the probe.
    static void Install(VulkanShim& shim)
    {
        shim.Override("vkCreateImage", reinterpret_cast<PFN_vkVoidFunction>(&CreateImage));
        shim.Override("vkCreateSampler", reinterpret_cast<PFN_vkVoidFunction>(&CreateSampler));
        shim.Override("vkGetPhysicalDeviceFormatProperties",
                      reinterpret_cast<PFN_vkVoidFunction>(&GetFormatProperties));
    }

    // Back to the state where nothing fails and no format gets extra features. A sampler counter
    // of -1 fails nothing, because CreateSampler only acts on a non-negative counter.
    static void Reset()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_imageCreations.clear();
        s_failingImageCreations = 0;
        s_samplersBeforeFailure = -1;
        s_mipGenerationFormat = VK_FORMAT_UNDEFINED;
    }

    // Every attempt is recorded, failed ones included.
    [[nodiscard]] static std::vector<ImageCreation> GetImageCreations()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_imageCreations;
    }

    // The next `count` vkCreateImage calls fail, each taking one off the counter; for example, 2
    // makes both a first attempt and its single retry fail.
    static void FailImageCreations(uint32_t count) { s_failingImageCreations = count; }
    // The sampler creation after `successes` successful ones fails.
    static void FailSamplerCreationAfter(int32_t successes) { s_samplersBeforeFailure = successes; }
    // Only one format at a time gets the faked features; the default VK_FORMAT_UNDEFINED is never
    // the format of an image the tests create.
    static void ReportMipGenerationFeatures(VkFormat format) { s_mipGenerationFormat = format; }

private:
    // Every call is recorded under the lock first, which is why a failed attempt and its retry
    // count as two creations. compare_exchange_weak reloads `failing` when it loses a race, so
    // concurrent callers together take exactly the failures that were set. With none left, the
    // call goes on to the next layer in the shim's chain.
    static VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkImage* image)
    {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_imageCreations.push_back({info->format, info->usage, info->samples});
        }
        uint32_t failing = s_failingImageCreations.load();
        while(failing > 0)
        {
            if(s_failingImageCreations.compare_exchange_weak(failing, failing - 1))
            {
                return VK_ERROR_OUT_OF_DEVICE_MEMORY;
            }
        }
        return VulkanShim::Current().Next<PFN_vkCreateImage>("vkCreateImage")(device, info, allocator, image);
    }

    // Worked through for a counter of 10: calls 1 to 10 see fetch_sub return 10 down to 1 and
    // pass, and call 11 sees 0 and fails. From then on the counter is negative, so later calls
    // pass again; the load check keeps a counter of -1 from ever failing anything.
    static VKAPI_ATTR VkResult VKAPI_CALL CreateSampler(VkDevice device, const VkSamplerCreateInfo* info,
                                                        const VkAllocationCallbacks* allocator, VkSampler* sampler)
    {
        if(s_samplersBeforeFailure.load() >= 0 && s_samplersBeforeFailure.fetch_sub(1) == 0)
        {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        return VulkanShim::Current().Next<PFN_vkCreateSampler>("vkCreateSampler")(device, info, allocator, sampler);
    }

    // The real driver fills the properties first, and only then are the blit source, blit
    // destination and linear-filter bits ORed in for the chosen format. In the usage test this
    // changes a mip-mapped compressed image's usage from 0x6 to 0x7.
    static VKAPI_ATTR void VKAPI_CALL GetFormatProperties(VkPhysicalDevice gpu, VkFormat format,
                                                          VkFormatProperties* properties)
    {
        VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceFormatProperties>("vkGetPhysicalDeviceFormatProperties")(
            gpu, format, properties);
        if(format == s_mipGenerationFormat.load())
        {
            properties->optimalTilingFeatures |= VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                                 VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
        }
    }

    // Guards only the creation list; the counters and the format are atomics that are read without
    // it.
    inline static std::mutex s_lock;
    inline static std::vector<ImageCreation> s_imageCreations;
    inline static std::atomic<uint32_t> s_failingImageCreations{0};
    inline static std::atomic<int32_t> s_samplersBeforeFailure{-1};
    inline static std::atomic<VkFormat> s_mipGenerationFormat{VK_FORMAT_UNDEFINED};
};

// A bin that notes its calls, to show the reclamation step runs over the whole list.
class JournalBin final : public GarbageBin
{
public:
    // Each call appends its name, so a test can compare both which steps ran and their order.
    void Collect() override { journal.push_back("collect"); }
    void Reclaim() override { journal.push_back("reclaim"); }

    std::vector<std::string> journal;
};

// Depth is always 1; the defaults give a single-layer 2D image without a mip chain.
ImageFormat MakeFormat(vk::Format format, uint32_t width, uint32_t height, ImageType type = ImageType::Type2D,
                       uint64_t layers = 1, bool mipMapped = false)
{
    return ImageFormat{type, width, height, 1, format, layers, mipMapped};
}

// Texts of the recorded lines at one level, in recording order, so a test can compare the whole
// sequence at that level and see any extra line.
std::vector<std::string> LinesAt(const LogRecorder& log, const std::string& level)
{
    std::vector<std::string> lines;
    for(const LoggedLine& line : log.GetLines())
    {
        if(line.level == level)
        {
            lines.push_back(line.text);
        }
    }
    return lines;
}

// A manager on the software GPU with the probe installed; each test gets a fresh manager on its own bin list.
class ImageManagerTest : public ShimmedVulkanTest<ImageManagerTest>
{
public:
    // Every test of this fixture runs with the probe in the dispatch chain.
    static void ConfigureShim(VulkanShim& shim) { ImageDriverProbe::Install(shim); }

protected:
    // Returns early when the base set-up failed, since there is then no device to make a manager
    // on. The probe is reset before Create, so no failure armed by an earlier test can hit the
    // fixture's own manager.
    void SetUp() override
    {
        ShimmedVulkanTest<ImageManagerTest>::SetUp();
        if(HasFatalFailure())
        {
            return;
        }
        ImageDriverProbe::Reset();
        m_manager = ImageManager::Create(Device(), m_bins);
        ASSERT_NE(m_manager, nullptr);
    }

    // Destroys the manager explicitly, while the bin list it put itself on is still alive.
    void TearDown() override { m_manager.reset(); }

    // Declared before m_manager, so it is also destroyed after it; the manager adds itself to this
    // list when it is created.
    GarbageBinList m_bins;
    std::unique_ptr<ImageManager> m_manager;
};

// The device's sampler limit as the library reads it (from vkGetPhysicalDeviceProperties2, when the instance is
// made) is replaced by kLimit; the driver and the validation layer keep the real one.
template <uint32_t kLimit>
class SamplerLimitTest : public ShimmedVulkanTest<SamplerLimitTest<kLimit>>
{
public:
    // Only the properties query is overridden, and the limit is written after the real driver has
    // filled the structure, so every other property stays real.
    static void ConfigureShim(VulkanShim& shim)
    {
        shim.Override("vkGetPhysicalDeviceProperties2", reinterpret_cast<PFN_vkVoidFunction>(&GetProperties2));
    }

private:
    static VKAPI_ATTR void VKAPI_CALL GetProperties2(VkPhysicalDevice gpu, VkPhysicalDeviceProperties2* properties)
    {
        VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceProperties2>("vkGetPhysicalDeviceProperties2")(gpu,
                                                                                                         properties);
        properties->properties.limits.maxSamplerAllocationCount = kLimit;
    }
};

using DeviceWith215SamplersTest = SamplerLimitTest<215>;
using DeviceWith216SamplersTest = SamplerLimitTest<216>;

// The manager needs 216 samplers (see the next test). One fewer makes Create return null and log
// both numbers, and it leaves nothing behind in the bin list.
TEST_F(DeviceWith215SamplersTest, TheManagerIsRefusedWithTheLimitAndTheNeedInTheError)
{
    GarbageBinList bins;
    LogRecorder log;
    EXPECT_EQ(ImageManager::Create(Device(), bins), nullptr);
    EXPECT_EQ(LinesAt(log, "INFO"), std::vector<std::string>{"Creating new ImageManager"});
    EXPECT_EQ(LinesAt(log, "ERRR"),
              std::vector<std::string>{"ImageManager creation failed, this device only supports 215 samplers but we "
                                       "need 216."});
    EXPECT_TRUE(bins.GetBins().empty());
}

// Exactly the limit is enough. The manager is listed while it is alive and removes itself from the
// list when it is destroyed.
TEST_F(DeviceWith216SamplersTest, TheManagerIsCreatedAndListedAsAGarbageBinUntilItIsDestroyed)
{
    GarbageBinList bins;
    LogRecorder log;
    std::unique_ptr<ImageManager> manager = ImageManager::Create(Device(), bins);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(LinesAt(log, "INFO"), (std::vector<std::string>{"Creating new ImageManager", "Precreating 216 samplers",
                                                              "Successfully created ImageManager"}));
    EXPECT_TRUE(LinesAt(log, "ERRR").empty());
    EXPECT_EQ(bins.GetBins(), std::vector<GarbageBin*>{manager.get()});
    manager.reset();
    EXPECT_TRUE(bins.GetBins().empty());
}

TEST_F(ImageManagerTest, AFailedSamplerFailsTheManagerAndLeavesTheBinList)
{
    // The eleventh state in creation order: nearest filters, x and z repeated.
    ImageDriverProbe::FailSamplerCreationAfter(10);
    GarbageBinList bins;
    LogRecorder log;
    // This manager is made after the failure was armed, so its sampler precreation meets it.
    // Create fails as a whole: the error names the failing state and the Vulkan result, no success
    // line is logged, and the bin list stays empty.
    EXPECT_EQ(ImageManager::Create(Device(), bins), nullptr);
    EXPECT_EQ(LinesAt(log, "ERRR"), std::vector<std::string>{"Failed creating sampler for sampler state \"Nearest, "
                                                             "Nearest, Nearest, Repeat, ClampToEdge, Repeat, 0\", "
                                                             "error: ErrorOutOfHostMemory"});
    EXPECT_FALSE(HasLine(log, "INFO", "Successfully created ImageManager"));
    EXPECT_TRUE(bins.GetBins().empty());
}

// 216 matches 2 filter modes on each of 3 filters and 3 wrap modes on each of 3 axes: 2³ × 3³ = 8
// × 27. The set needs that many distinct, non-null handles, so no two states share a sampler.
TEST_F(ImageManagerTest, EveryStateHasItsOwnSampler)
{
    std::set<VkSampler> samplers;
    for(const SamplerState& state : SamplerState::EnumerateAll())
    {
        SCOPED_TRACE(state.ToString());
        const VulkanSampler* sampler = m_manager->GetSampler(state);
        ASSERT_NE(sampler, nullptr);
        EXPECT_TRUE(sampler->GetState() == state);
        samplers.insert(sampler->GetSampler());
    }
    EXPECT_EQ(samplers.size(), 216u);
    EXPECT_EQ(samplers.count(VK_NULL_HANDLE), 0u);

    // The same filters and wraps in a different place are a different sampler.
    const SamplerState a{FilterMode::Linear,       FilterMode::Nearest,   FilterMode::Linear,
                         WrapMode::RepeatMirrored, WrapMode::ClampToEdge, WrapMode::Repeat};
    const SamplerState b{FilterMode::Nearest,      FilterMode::Linear,    FilterMode::Linear,
                         WrapMode::RepeatMirrored, WrapMode::ClampToEdge, WrapMode::Repeat};
    ASSERT_NE(m_manager->GetSampler(a), nullptr);
    EXPECT_NE(m_manager->GetSampler(a), m_manager->GetSampler(b));
    EXPECT_NE(m_manager->GetSampler(a)->GetSampler(), m_manager->GetSampler(b)->GetSampler());
}

// FilterMode(2) and WrapMode(3) lie past the named values. GetSampler returns null and logs the
// whole state, with the bad field printed as Unknown.
TEST_F(ImageManagerTest, AStateOutsideTheEnumerationsHasNoSamplerAndIsNamedInTheError)
{
    struct Case
    {
        SamplerState state;
        const char* error;
    };
    const Case cases[] = {
        {SamplerState{FilterMode(2), FilterMode::Nearest, FilterMode::Nearest, WrapMode::ClampToEdge,
                      WrapMode::ClampToEdge, WrapMode::ClampToEdge},
         "Failed retreiving sampler with config \"Unknown, Nearest, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, "
         "0\""},
        {SamplerState{FilterMode::Linear, FilterMode::Linear, FilterMode::Linear, WrapMode::Repeat, WrapMode::Repeat,
                      WrapMode(3)},
         "Failed retreiving sampler with config \"Linear, Linear, Linear, Repeat, Repeat, Unknown, 0\""},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.error);
        LogRecorder log;
        EXPECT_EQ(m_manager->GetSampler(test.state), nullptr);
        EXPECT_EQ(LinesAt(log, "ERRR"), std::vector<std::string>{test.error});
    }
}

// Each case creates one image of its kind and checks the single vkCreateImage that was recorded.
// The usage values are Vulkan bits: 0x1 transfer source, 0x2 transfer destination, 0x4 sampled,
// 0x8 storage, 0x10 colour attachment, 0x20 depth-stencil attachment and 0x40 transient
// attachment. So sampled colour is 0x17, storage is 0xf, multisample colour is 0x50 and
// multisample depth is 0x60.
TEST_F(ImageManagerTest, UsageFlagsFollowTheKindAndTheFormatClass)
{
    enum class Kind
    {
        Sampled,
        Storage,
        Multisample,
    };
    struct Case
    {
        const char* name;
        Kind kind;
        ImageFormat format;
        uint32_t samples;
        // Whether the GPU is said to blit the format with linear filtering.
        bool mipGenerationFeatures;
        VkImageUsageFlags usage;
    };
    // A compressed image gets transfer source (0x7) only when it has a mip chain and the format
    // reports blits; either one alone leaves 0x6, which is upload and sampling.
    const ImageFormat bc1Mipped = MakeFormat(vk::Format::eBc1RgbaUnormBlock, 64, 64, ImageType::Type2D, 1, true);
    const ImageFormat bc1 = MakeFormat(vk::Format::eBc1RgbaUnormBlock, 64, 64);
    // Depth attachments are copy sources too (0x21), for the frame graph's image dump.
    const Case cases[] = {
        {"D16 depth", Kind::Sampled, MakeFormat(vk::Format::eD16Unorm, 64, 64), 1, false, 0x21},
        {"D32 depth", Kind::Sampled, MakeFormat(vk::Format::eD32Sfloat, 64, 64), 1, false, 0x21},
        {"D24S8 depth", Kind::Sampled, MakeFormat(vk::Format::eD24UnormS8Uint, 64, 64), 1, false, 0x21},
        {"D32S8 depth", Kind::Sampled, MakeFormat(vk::Format::eD32SfloatS8Uint, 64, 64), 1, false, 0x21},
        {"compressed, mip-mapped, no blits", Kind::Sampled, bc1Mipped, 1, false, 0x6},
        {"compressed, mip-mapped, blits", Kind::Sampled, bc1Mipped, 1, true, 0x7},
        {"compressed, no mips, blits", Kind::Sampled, bc1, 1, true, 0x6},
        {"colour", Kind::Sampled, MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64), 1, false, 0x17},
        {"half-float colour", Kind::Sampled, MakeFormat(vk::Format::eR16G16B16A16Sfloat, 64, 64), 1, false, 0x17},
        {"colour storage", Kind::Storage, MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64), 1, false, 0xf},
        {"float storage", Kind::Storage, MakeFormat(vk::Format::eR32Sfloat, 64, 64), 1, false, 0xf},
        {"multisample depth", Kind::Multisample, MakeFormat(vk::Format::eD32Sfloat, 64, 64), 4, false, 0x60},
        {"multisample depth-stencil", Kind::Multisample, MakeFormat(vk::Format::eD24UnormS8Uint, 64, 64), 4, false,
         0x60},
        {"multisample colour", Kind::Multisample, MakeFormat(vk::Format::eB8G8R8A8Unorm, 64, 64), 4, false, 0x50},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Reset for each case, so the creation list holds only this case's image and no faked
        // format is left from an earlier case.
        ImageDriverProbe::Reset();
        if(test.mipGenerationFeatures)
        {
            ImageDriverProbe::ReportMipGenerationFeatures(VkFormat(test.format.format));
        }
        const VulkanImage* image = nullptr;
        // Keeps the handle alive past the switch, so the image stays referenced while its record
        // is checked.
        Handle keep;
        switch(test.kind)
        {
            case Kind::Sampled:
            {
                ImageHandle handle = m_manager->CreateImage(test.format);
                image = m_manager->GetImage(handle);
                keep = handle;
                break;
            }
            case Kind::Storage:
            {
                StorageImageHandle handle = m_manager->CreateStorageImage(test.format);
                image = m_manager->GetStorageImage(handle);
                keep = handle;
                break;
            }
            case Kind::Multisample:
            {
                MSAAImageHandle handle = m_manager->CreateMSAAImage(test.format, test.samples);
                image = m_manager->GetMSAAImage(handle);
                keep = handle;
                break;
            }
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetSamples(), test.samples);
        const std::vector<ImageDriverProbe::ImageCreation> creations = ImageDriverProbe::GetImageCreations();
        ASSERT_EQ(creations.size(), 1u);
        EXPECT_EQ(creations[0].format, VkFormat(test.format.format));
        EXPECT_EQ(creations[0].usage, test.usage);
        EXPECT_EQ(uint32_t(creations[0].samples), test.samples);
    }
}

TEST_F(ImageManagerTest, AColdImageIsNotReusedForAFormatThatDiffersInLayersOrMipChain)
{
    struct Case
    {
        const char* name;
        ImageFormat format;
    };
    // The cold image is a 2-layer array without mips. Each case asks for the same size and format
    // but with one more layer or with a mip chain, so neither may take it: each makes one new
    // image, and the cold count stays 1.
    const ImageFormat cold = MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64, ImageType::Type2DArray, 2, false);
    const Case cases[] = {
        {"one more layer", MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64, ImageType::Type2DArray, 3, false)},
        {"mip-mapped", MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64, ImageType::Type2DArray, 2, true)},
    };
    ASSERT_TRUE(m_manager->CreateImage(cold).IsValid());
    m_manager->Collect();
    ASSERT_EQ(m_manager->GetStatistics().coldCount, 1u);
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ImageDriverProbe::Reset();
        const ImageHandle handle = m_manager->CreateImage(test.format);
        ASSERT_NE(m_manager->GetImage(handle), nullptr);
        EXPECT_TRUE(m_manager->GetImage(handle)->GetFormat() == test.format);
        EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);
        EXPECT_EQ(m_manager->GetStatistics().coldCount, 1u);
    }
}

TEST_F(ImageManagerTest, AMultisampleImageIsReusedOnlyWithTheSameSampleCount)
{
    const ImageFormat format = MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64);
    ASSERT_TRUE(m_manager->CreateMSAAImage(format, 4).IsValid());
    m_manager->Collect();

    // A 4-sample image is cold. Asking for 1 sample must create a new image, while asking for 4
    // afterwards takes the cold one, so the creation count since this reset stays at 1.
    ImageDriverProbe::Reset();
    const MSAAImageHandle single = m_manager->CreateMSAAImage(format, 1);
    ASSERT_NE(m_manager->GetMSAAImage(single), nullptr);
    EXPECT_EQ(m_manager->GetMSAAImage(single)->GetSamples(), 1u);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);

    const MSAAImageHandle fourfold = m_manager->CreateMSAAImage(format, 4);
    ASSERT_NE(m_manager->GetMSAAImage(fourfold), nullptr);
    EXPECT_EQ(m_manager->GetMSAAImage(fourfold)->GetSamples(), 4u);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);
}

TEST_F(ImageManagerTest, EachKindLooksUpAndReusesOnlyItsOwnTable)
{
    const ImageFormat format = MakeFormat(vk::Format::eR8G8B8A8Unorm, 64, 64);
    StorageImageHandle storage = m_manager->CreateStorageImage(format);
    ASSERT_EQ(storage.GetID(), 1u);
    // Identifiers of different tables may be equal; the handle's class picks the table.
    EXPECT_EQ(m_manager->GetImage(ImageHandle(1)), nullptr);
    EXPECT_EQ(m_manager->GetMSAAImage(MSAAImageHandle(1)), nullptr);
    EXPECT_EQ(m_manager->GetImage(ImageHandle()), nullptr);

    // Dropping and collecting the storage image makes it cold in the storage table only. A sampled
    // image of the same format is still created anew, and it also gets identifier 1.
    storage.Reset();
    m_manager->Collect();
    ImageDriverProbe::Reset();
    const ImageHandle sampled = m_manager->CreateImage(format);
    EXPECT_EQ(sampled.GetID(), 1u);
    EXPECT_NE(m_manager->GetImage(sampled), nullptr);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);
    EXPECT_EQ(m_manager->GetStatistics().coldCount, 1u);
}

TEST_F(ImageManagerTest, StatisticsOfAnEmptyManagerAreAllZero)
{
    // Six lines, each count followed by its megabytes to one decimal; every value is zero when
    // nothing has been made.
    EXPECT_EQ(m_manager->GetStatistics().ToString(), "Num Hot Images: 0\n"
                                                     "Hot Image Memory (MB): 0.0\n"
                                                     "Num Wrapper Images: 0\n"
                                                     "Wrapper Image Memory (MB): 0.0\n"
                                                     "Num Cold Images: 0\n"
                                                     "Cold Image Memory (MB): 0.0");
}

TEST_F(ImageManagerTest, StatisticsCountSampledAndStorageImagesWithTheirMipChainsButNoMultisampleImages)
{
    // 4 MiB and 1 MiB hot; 256x256 with its mip chain cold (87381 texels, 349524 bytes).
    const ImageHandle hot = m_manager->CreateImage(MakeFormat(vk::Format::eR8G8B8A8Unorm, 1024, 1024));
    const StorageImageHandle hotStorage =
        m_manager->CreateStorageImage(MakeFormat(vk::Format::eR8G8B8A8Unorm, 512, 512));
    const MSAAImageHandle multisample = m_manager->CreateMSAAImage(MakeFormat(vk::Format::eR8G8B8A8Unorm, 512, 512), 4);
    // The handles of these two images are not kept, so they are unreferenced once each statement
    // ends and Collect makes them cold.
    ASSERT_TRUE(
        m_manager->CreateImage(MakeFormat(vk::Format::eR8G8B8A8Unorm, 256, 256, ImageType::Type2D, 1, true)).IsValid());
    ASSERT_TRUE(m_manager->CreateMSAAImage(MakeFormat(vk::Format::eR8G8B8A8Unorm, 256, 256), 4).IsValid());
    ASSERT_TRUE(hot.IsValid() && hotStorage.IsValid() && multisample.IsValid());
    m_manager->Collect();

    // The 1024² sampled and 512² storage images are hot: 4 + 1 = 5 MiB. Cold bytes are 349524 /
    // 1048576 = 0.333 MB, shown as 0.3. Both multisample images are left out, so there are 2 hot
    // images and 1 cold image.
    const ImageStatistics statistics = m_manager->GetStatistics();
    EXPECT_EQ(statistics.hotBytes, 5u * 1024 * 1024);
    EXPECT_EQ(statistics.coldBytes, 349524u);
    EXPECT_EQ(statistics.ToString(), "Num Hot Images: 2\n"
                                     "Hot Image Memory (MB): 5.0\n"
                                     "Num Wrapper Images: 0\n"
                                     "Wrapper Image Memory (MB): 0.0\n"
                                     "Num Cold Images: 1\n"
                                     "Cold Image Memory (MB): 0.3");
}

TEST(ImageStatisticsTest, TheTextShowsCountsAndMegabytesWithOneDecimalOnSixLines)
{
    // Fields in the braces follow the text's order: hot count and bytes, wrapper count and bytes,
    // cold count and bytes. 1572864 / 1048576 = 1.5; 65536 / 1048576 = 0.0625, shown as 0.1;
    // 10485760 / 1048576 = 10.0.
    const ImageStatistics statistics{3, 1572864, 1, 65536, 12, 10485760};
    EXPECT_EQ(statistics.ToString(), "Num Hot Images: 3\n"
                                     "Hot Image Memory (MB): 1.5\n"
                                     "Num Wrapper Images: 1\n"
                                     "Wrapper Image Memory (MB): 0.1\n"
                                     "Num Cold Images: 12\n"
                                     "Cold Image Memory (MB): 10.0");
}

// The three kinds of image follow the same life cycle, each in its own table and cold list.
struct SampledKind
{
    using HandleType = ImageHandle;
    // The warning the manager logs for this kind between a failed first attempt and its single
    // retry.
    static constexpr const char* kRetryWarning = "Image allocation failed, retrying after memory reclamation step.";

    static HandleType Create(ImageManager& manager, const ImageFormat& format) { return manager.CreateImage(format); }
    static const VulkanImage* Find(const ImageManager& manager, const HandleType& handle)
    {
        return manager.GetImage(handle);
    }
};

struct StorageKind
{
    using HandleType = StorageImageHandle;
    static constexpr const char* kRetryWarning =
        "Storage image allocation failed, retrying after memory reclamation step.";

    static HandleType Create(ImageManager& manager, const ImageFormat& format)
    {
        return manager.CreateStorageImage(format);
    }
    static const VulkanImage* Find(const ImageManager& manager, const HandleType& handle)
    {
        return manager.GetStorageImage(handle);
    }
};

struct MultisampleKind
{
    using HandleType = MSAAImageHandle;
    static constexpr const char* kRetryWarning =
        "MSAA Image allocation failed, retrying after memory reclamation step.";

    static HandleType Create(ImageManager& manager, const ImageFormat& format)
    {
        // Every multisample image in the typed tests uses 4 samples.
        return manager.CreateMSAAImage(format, 4);
    }
    static const VulkanImage* Find(const ImageManager& manager, const HandleType& handle)
    {
        return manager.GetMSAAImage(handle);
    }
};

template <typename Kind>
class ImageKindTest : public ImageManagerTest
{
protected:
    // Square RGBA8 single-layer 2D format, so different sizes give formats that never match each
    // other.
    static ImageFormat ColorFormat(uint32_t size) { return MakeFormat(vk::Format::eR8G8B8A8Unorm, size, size); }
};

class KindNames
{
public:
    // gtest calls this with the type's index, which is unused here, to name each instantiation
    // Sampled, Storage or Multisample.
    template <typename Kind>
    static std::string GetName(int)
    {
        if constexpr(std::is_same_v<Kind, SampledKind>)
        {
            return "Sampled";
        }
        else if constexpr(std::is_same_v<Kind, StorageKind>)
        {
            return "Storage";
        }
        else
        {
            return "Multisample";
        }
    }
};

using Kinds = ::testing::Types<SampledKind, StorageKind, MultisampleKind>;
TYPED_TEST_SUITE(ImageKindTest, Kinds, KindNames);

TYPED_TEST(ImageKindTest, ACollectedImageComesBackForTheSameFormatUnderANewIdentifier)
{
    // TYPED_TEST bodies live in a template derived from the fixture, so inherited members are
    // reached through this->.
    ImageManager& manager = *this->m_manager;
    const ImageFormat format = this->ColorFormat(64);
    typename TypeParam::HandleType first = TypeParam::Create(manager, format);
    const typename TypeParam::HandleType kept = TypeParam::Create(manager, this->ColorFormat(32));
    ASSERT_NE(TypeParam::Find(manager, first), nullptr);
    const VkImage firstImage = TypeParam::Find(manager, first)->GetImage();
    const uint64_t firstId = first.GetID();
    first.Reset();
    // Dropping the handle and collecting moves the 64 image to the cold list, while the 32 image
    // is still held and stays findable.
    manager.Collect();
    EXPECT_NE(TypeParam::Find(manager, kept), nullptr);

    ImageDriverProbe::Reset();
    // The same format takes the cold image back: it is the same VkImage and no driver call is
    // made, but it gets an identifier that neither earlier handle had.
    const typename TypeParam::HandleType second = TypeParam::Create(manager, format);
    ASSERT_NE(TypeParam::Find(manager, second), nullptr);
    EXPECT_NE(second.GetID(), firstId);
    EXPECT_NE(second.GetID(), kept.GetID());
    EXPECT_EQ(TypeParam::Find(manager, second)->GetImage(), firstImage);
    EXPECT_TRUE(ImageDriverProbe::GetImageCreations().empty());
}

TYPED_TEST(ImageKindTest, AnImageDroppedButNotYetCollectedIsNotReused)
{
    ImageManager& manager = *this->m_manager;
    const ImageFormat format = this->ColorFormat(64);
    typename TypeParam::HandleType first = TypeParam::Create(manager, format);
    ASSERT_NE(TypeParam::Find(manager, first), nullptr);
    const VkImage firstImage = TypeParam::Find(manager, first)->GetImage();
    first.Reset();

    // Without Collect the dropped image is not cold yet, so a second image is created for the same
    // format.
    ImageDriverProbe::Reset();
    const typename TypeParam::HandleType second = TypeParam::Create(manager, format);
    ASSERT_NE(TypeParam::Find(manager, second), nullptr);
    EXPECT_NE(TypeParam::Find(manager, second)->GetImage(), firstImage);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);
}

TYPED_TEST(ImageKindTest, AfterReclaimTheSameFormatMakesANewImage)
{
    ImageManager& manager = *this->m_manager;
    const ImageFormat format = this->ColorFormat(64);
    ASSERT_TRUE(TypeParam::Create(manager, format).IsValid());
    manager.Collect();
    // Reclaim destroys the cold image, so the cold count drops to 0 and the next image of that
    // format needs a driver call.
    manager.Reclaim();
    EXPECT_EQ(manager.GetStatistics().coldCount, 0u);

    ImageDriverProbe::Reset();
    const typename TypeParam::HandleType handle = TypeParam::Create(manager, format);
    EXPECT_NE(TypeParam::Find(manager, handle), nullptr);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);
}

TYPED_TEST(ImageKindTest, AFailedImageIsRetriedOnceAfterEveryBinCollectedAndReclaimed)
{
    ImageManager& manager = *this->m_manager;
    JournalBin journal;
    // The journal bin is registered beside the manager, so the retry's pass can be seen reaching
    // other bins as well.
    ASSERT_TRUE(this->m_bins.Register(journal));
    // A cold image of another size, which the reclamation step destroys.
    const ImageFormat coldFormat = this->ColorFormat(32);
    ASSERT_TRUE(TypeParam::Create(manager, coldFormat).IsValid());
    manager.Collect();

    const ImageFormat format = this->ColorFormat(64);
    ImageDriverProbe::Reset();
    // One failure: the first attempt fails and logs an error, and the manager warns. It then runs
    // Collect and Reclaim on every registered bin and retries once, which succeeds; that is two
    // recorded creations.
    ImageDriverProbe::FailImageCreations(1);
    typename TypeParam::HandleType handle;
    {
        LogRecorder log;
        handle = TypeParam::Create(manager, format);
        EXPECT_EQ(LinesAt(log, "WARN"), std::vector<std::string>{TypeParam::kRetryWarning});
        EXPECT_EQ(LinesAt(log, "ERRR"),
                  std::vector<std::string>{"Failed creating new vulkan image, error: ErrorOutOfDeviceMemory"});
    }
    ASSERT_NE(TypeParam::Find(manager, handle), nullptr);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 2u);
    EXPECT_EQ(journal.journal, (std::vector<std::string>{"collect", "reclaim"}));

    ImageDriverProbe::Reset();
    // The cold 32 image was destroyed by that pass, so asking for its format makes a new image
    // instead of reusing one.
    EXPECT_TRUE(TypeParam::Create(manager, coldFormat).IsValid());
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 1u);
    // Unregistered before the local bin goes out of scope, so the list holds no pointer to it
    // afterwards.
    this->m_bins.Unregister(journal);
}

TYPED_TEST(ImageKindTest, AnImageThatFailsTwiceGivesAnEmptyHandleAndNoEntry)
{
    ImageManager& manager = *this->m_manager;
    JournalBin journal;
    ASSERT_TRUE(this->m_bins.Register(journal));
    ImageDriverProbe::FailImageCreations(2);
    LogRecorder log;
    const typename TypeParam::HandleType handle = TypeParam::Create(manager, this->ColorFormat(64));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(LinesAt(log, "WARN"), std::vector<std::string>{TypeParam::kRetryWarning});
    // One error for each attempt, and the single warning between them; the handle comes back
    // empty.
    EXPECT_EQ(LinesAt(log, "ERRR").size(), 2u);
    EXPECT_EQ(ImageDriverProbe::GetImageCreations().size(), 2u);
    EXPECT_EQ(journal.journal, (std::vector<std::string>{"collect", "reclaim"}));
    // No identifier was taken: the next image is the table's first.
    EXPECT_EQ(TypeParam::Find(manager, typename TypeParam::HandleType(1)), nullptr);
    EXPECT_EQ(TypeParam::Create(manager, this->ColorFormat(64)).GetID(), 1u);
    this->m_bins.Unregister(journal);
}

} // namespace
} // namespace orle::vulkan_test
