/*
 * Tests VulkanImage and MakeImageCreateInfo on two devices: a real headless one, and
 * ConstrainedGpu, whose view creations and destructions are recorded and whose failures and
 * allocation limit a test can set. Most tests run a table of cases. Each case builds an
 * ImageFormat with MakeImageFormat, creates an image or a create info from it, and compares mip
 * counts, extents, layers, flags, view ranges and aspects with the row's values. The refusal tests
 * read the log through a LogRecorder made just before the call and compare its error lines word
 * for word. The limits in those messages come from QueryLimits, so the expected text fits whatever
 * GPU runs the test.
 */
#include "ConstrainedGpuTest.h"
#include "ImageFormatTestSupport.h"
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include "Vulkan/ImageCreateInfo.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// Runs on the real headless Vulkan device and adds nothing of its own.
class ImageTest : public HeadlessVulkanTest
{
};

// Used by tests that read or steer ConstrainedGpu; the footprint test asserts that this device
// reports ConstrainedGpu::kMaxAllocationSize as its maximum allocation size.
class ImageOnConstrainedGpuTest : public ConstrainedGpuTest
{
};

// What the image manager asks for its colour images: copy source and destination, sampled, colour attachment.
constexpr uint32_t kColorUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

// Keeps only the text of lines logged at level "ERRR", in logging order, so that a test can
// compare the whole list with one expected vector; a stray second error then fails the comparison.
std::vector<std::string> ErrorLines(const LogRecorder& log)
{
    std::vector<std::string> lines;
    for(const files_test::LoggedLine& line : log.GetLines())
    {
        if(line.level == "ERRR")
        {
            lines.push_back(line.text);
        }
    }
    return lines;
}

// The GPU's own answer for the combination MakeImageCreateInfo asks about.
VkImageFormatProperties QueryLimits(const VulkanDevice& device, const ImageFormat& format, uint32_t usage)
{
    // Asks about optimal tiling, the tiling the create-info test expects; cube types also pass the
    // cube-compatible flag, matching the flags expected for a cubemap there.
    VkPhysicalDeviceImageFormatInfo2 info{};
    info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
    info.format = VkFormat(format.format);
    info.type = VkImageType(GetVulkanImageType(format.type));
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.flags = format.type == ImageType::Cubemap || format.type == ImageType::CubemapArray
                     ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT
                     : 0;
    VkImageFormatProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
    // EXPECT rather than ASSERT because the helper returns a value; on a failed query the
    // zero-initialised properties come back, and any expected message built from them then carries
    // zeros.
    EXPECT_EQ(device.GetDispatch().vkGetPhysicalDeviceImageFormatProperties2(device.GetPhysicalDevice().GetHandle(),
                                                                             &info, &properties),
              VK_SUCCESS);
    return properties.imageFormatProperties;
}

bool EqualExtents(const vk::Extent3D& a, const vk::Extent3D& b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

TEST_F(ImageTest, MipLevelsAndMipViewsFollowTheExtentOfTheVulkanImage)
{
    // mipLevels is both the expected level count and the expected mip view count; extent is what
    // the image, not the description, should report.
    struct Case
    {
        const char* name;
        ImageFormat format;
        uint32_t mipLevels;
        vk::Extent3D extent;
    };
    // The expected counts are one more than the floor of log2 of the largest extent the image
    // keeps. 256 gives 8 + 1 = 9, and 1920x1080 gives 10 + 1 = 11. The 1x1x64 image keeps depth 1,
    // so it has 1 level. The 1D image drops its height of 8 and keeps width 64, so it has 6 + 1 =
    // 7 levels.
    const Case cases[] = {
        {"mip-mapped 256x256",
         MakeImageFormat(ImageType::Type2D, 256, 256, vk::Format::eR8G8B8A8Unorm, 1, true),
         9,
         {256, 256, 1}},
        {"plain 256x256", MakeImageFormat(ImageType::Type2D, 256, 256, vk::Format::eR8G8B8A8Unorm), 1, {256, 256, 1}},
        {"mip-mapped 1920x1080",
         MakeImageFormat(ImageType::Type2D, 1920, 1080, vk::Format::eB8G8R8A8Unorm, 1, true),
         11,
         {1920, 1080, 1}},
        {"mip-mapped 1x1x64",
         MakeImageFormat(ImageType::Type2D, 1, 1, vk::Format::eR8G8B8A8Unorm, 1, true, 64),
         1,
         {1, 1, 1}},
        {"mip-mapped 1D of height 8",
         MakeImageFormat(ImageType::Type1D, 64, 8, vk::Format::eR8G8B8A8Unorm, 1, true),
         7,
         {64, 1, 1}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::unique_ptr<VulkanImage> image = VulkanImage::Create(Device(), kColorUsage, test.format, 1);
        ASSERT_NE(image, nullptr);
        // The image returns the description it was given unchanged, even in the 1x1x64 and 1D
        // cases where its own extent differs from it.
        EXPECT_TRUE(image->GetFormat() == test.format);
        EXPECT_EQ(image->GetMipLevelCount(), test.mipLevels);
        EXPECT_EQ(image->GetMipViewCount(), test.mipLevels);
        EXPECT_EQ(image->GetArrayLayerCount(), 1u);
        EXPECT_TRUE(EqualExtents(image->GetExtent(), test.extent));
        EXPECT_TRUE(EqualExtents(image->GetMipExtent(0), test.extent));
        // A mip chain ends at 1x1.
        EXPECT_TRUE(EqualExtents(image->GetMipExtent(test.mipLevels - 1),
                                 test.format.mipMapped ? vk::Extent3D(1, 1, 1) : test.extent));
        // The set holds mipLevels + 1 entries only if the full view and every mip view are
        // distinct handles; the null-handle count below stops a null view from passing as one of
        // them.
        std::set<VkImageView> views{image->GetFullView()};
        for(uint32_t level = 0; level < image->GetMipViewCount(); ++level)
        {
            views.insert(image->GetMipView(level));
        }
        EXPECT_EQ(views.size(), test.mipLevels + 1);
        EXPECT_EQ(views.count(VK_NULL_HANDLE), 0u);
        // A created image owns device memory and is not wrapped, unlike the wrapper in
        // AWrappedImageOwnsOnlyItsViews.
        EXPECT_NE(image->GetMemory().memory, VK_NULL_HANDLE);
        EXPECT_FALSE(image->IsWrapped());
    }
}

// The description's own count includes depth: 64 gives 6 + 1 = 7 levels. GetImageMipLevelCount and
// GetImageExtent, which the image follows, treat the same description as 1x1x1 with one level.
TEST(ImageFormatMipLevelsTest, TheDescriptionStillCountsItsDepthWhileTheImageDoesNot)
{
    const ImageFormat deep = MakeImageFormat(ImageType::Type2D, 1, 1, vk::Format::eR8G8B8A8Unorm, 1, true, 64);
    EXPECT_EQ(deep.GetNumMipLevels(), 7u);
    EXPECT_EQ(GetImageMipLevelCount(deep), 1u);
    EXPECT_TRUE(EqualExtents(GetImageExtent(deep), vk::Extent3D(1, 1, 1)));
}

TEST_F(ImageOnConstrainedGpuTest, EachImageTypeGetsItsCreateFlagsLayersAndViewType)
{
    struct Case
    {
        const char* name;
        ImageFormat format;
        vk::ImageCreateFlags flags;
        uint32_t layers;
        VkImageViewType viewType;
    };
    // Only the cube row expects the cube-compatible flag. The 2D array keeps its 4 layers, while
    // the plain 2D row's 3 layers become 1. Every row except the 1D one is created as a 2D image,
    // cubes included.
    const Case cases[] = {
        {"cube", MakeImageFormat(ImageType::Cubemap, 64, 64, vk::Format::eR8G8B8A8Unorm, 6, true),
         vk::ImageCreateFlagBits::eCubeCompatible, 6, VK_IMAGE_VIEW_TYPE_CUBE},
        {"2D array",
         MakeImageFormat(ImageType::Type2DArray, 64, 64, vk::Format::eR8G8B8A8Unorm, 4, true),
         {},
         4,
         VK_IMAGE_VIEW_TYPE_2D_ARRAY},
        {"2D, whose layer count the image ignores",
         MakeImageFormat(ImageType::Type2D, 64, 64, vk::Format::eR8G8B8A8Unorm, 3),
         {},
         1,
         VK_IMAGE_VIEW_TYPE_2D},
        {"1D", MakeImageFormat(ImageType::Type1D, 64, 1, vk::Format::eR8G8B8A8Unorm), {}, 1, VK_IMAGE_VIEW_TYPE_1D},
    };
    const uint32_t usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Clears the record at the start of each case, so the view list read below holds only this
        // case's views.
        ConstrainedGpu::Reset();
        // An empty optional means the description was refused, as the footprint test shows; the
        // head of the chain is the vk::ImageCreateInfo checked below.
        std::optional<AnonymousStructureChain<vk::ImageCreateInfo>> createInfo =
            MakeImageCreateInfo(Device(), test.format, 1, usage);
        ASSERT_TRUE(createInfo.has_value());
        const vk::ImageCreateInfo& head = createInfo->GetHead();
        EXPECT_EQ(head.flags, test.flags);
        EXPECT_EQ(head.imageType, test.format.type == ImageType::Type1D ? vk::ImageType::e1D : vk::ImageType::e2D);
        EXPECT_EQ(head.arrayLayers, test.layers);
        EXPECT_EQ(head.extent.depth, 1u);
        EXPECT_EQ(head.samples, vk::SampleCountFlagBits::e1);
        EXPECT_EQ(head.tiling, vk::ImageTiling::eOptimal);
        EXPECT_EQ(head.usage, vk::ImageUsageFlags(usage));
        EXPECT_EQ(head.sharingMode, vk::SharingMode::eExclusive);
        EXPECT_EQ(head.initialLayout, vk::ImageLayout::eUndefined);

        std::unique_ptr<VulkanImage> image = VulkanImage::Create(Device(), usage, test.format, 1);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetArrayLayerCount(), test.layers);
        const std::vector<ConstrainedGpu::ViewCreation> views = ConstrainedGpu::GetViews();
        // One full view plus one view per level: a 64x64 mip-mapped image has 7 levels and so 8
        // views, and an image without mips has 2.
        ASSERT_EQ(views.size(), image->GetMipLevelCount() + 1);
        for(size_t i = 0; i < views.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(views[i].viewType, test.viewType);
            EXPECT_EQ(views[i].range.baseArrayLayer, 0u);
            // Every view, full or per level, spans all the image's layers, so a cube's mip view
            // still covers its 6 layers.
            EXPECT_EQ(views[i].range.layerCount, test.layers);
            // The full view first, then one view per level.
            EXPECT_EQ(views[i].range.baseMipLevel, i == 0 ? 0u : uint32_t(i - 1));
            EXPECT_EQ(views[i].range.levelCount, i == 0 ? image->GetMipLevelCount() : 1u);
        }
    }
}

TEST_F(ImageOnConstrainedGpuTest, ViewsTakeTheirAspectsFromTheFormat)
{
    // D24S8 where the GPU can render to it, else the other combined format.
    VkFormatProperties d24s8{};
    Device().GetDispatch().vkGetPhysicalDeviceFormatProperties(Device().GetPhysicalDevice().GetHandle(),
                                                               VK_FORMAT_D24_UNORM_S8_UINT, &d24s8);
    // Only the depth-stencil-attachment feature under optimal tiling decides; the fallback format
    // is used without a check of its own.
    const vk::Format depthStencil = (d24s8.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0
                                        ? vk::Format::eD24UnormS8Uint
                                        : vk::Format::eD32SfloatS8Uint;
    struct Case
    {
        vk::Format format;
        uint32_t usage;
        VkImageAspectFlags aspects;
    };
    // A combined format expects both depth and stencil aspects, a depth-only format only depth,
    // and a colour format only colour.
    const Case cases[] = {
        {depthStencil, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
         VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT},
        {vk::Format::eD32Sfloat, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT},
        {vk::Format::eR8G8B8A8Unorm, kColorUsage, VK_IMAGE_ASPECT_COLOR_BIT},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(vk::to_string(test.format));
        ConstrainedGpu::Reset();
        std::unique_ptr<VulkanImage> image =
            VulkanImage::Create(Device(), test.usage, MakeImageFormat(ImageType::Type2D, 64, 64, test.format), 1);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(VkImageAspectFlags(image->GetAspectMask()), test.aspects);
        const std::vector<ConstrainedGpu::ViewCreation> views = ConstrainedGpu::GetViews();
        // The images are not mip-mapped, so exactly two views are made, the full one and the
        // single level view, and both must carry the image's aspect mask.
        ASSERT_EQ(views.size(), 2u);
        for(const ConstrainedGpu::ViewCreation& view : views)
        {
            EXPECT_EQ(view.range.aspectMask, test.aspects);
        }
    }
}

TEST_F(ImageTest, ADescriptionBeyondTheGpusLimitsIsRefusedWithTheFirstLimitItExceeds)
{
    // clause is the fixed text that follows the format name; limit picks the GPU value that ends
    // the message.
    struct Case
    {
        const char* name;
        ImageFormat format;
        uint32_t samples;
        const char* clause;
        uint64_t (*limit)(const VkImageFormatProperties&);
    };
    // The first row exceeds both width and height, yet its message names only width, so width is
    // checked first and only the first exceeded limit is reported.
    const Case cases[] = {
        {"width and height too large", MakeImageFormat(ImageType::Type2D, 20000, 20000, vk::Format::eR8G8B8A8Unorm), 1,
         "' is supported, but not at this width. Maximum width: ",
         [](const VkImageFormatProperties& limits)
         {
             return uint64_t(limits.maxExtent.width);
         }},
        {"height too large", MakeImageFormat(ImageType::Type2D, 16, 20000, vk::Format::eR8G8B8A8Unorm), 1,
         "' is supported, but not at this height. Maximum height: ",
         [](const VkImageFormatProperties& limits)
         {
             return uint64_t(limits.maxExtent.height);
         }},
        {"too many layers", MakeImageFormat(ImageType::Type2DArray, 16, 16, vk::Format::eR8G8B8A8Unorm, 5000), 1,
         "' is supported, but not with this amount of arrayLayers. Maximum arrayLayers: ",
         [](const VkImageFormatProperties& limits)
         {
             return uint64_t(limits.maxArrayLayers);
         }},
        {"4 samples of a 1D image", MakeImageFormat(ImageType::Type1D, 64, 1, vk::Format::eR8G8B8A8Unorm), 4,
         "' is supported, but not with this amount of samples. Supported sample counts: ",
         [](const VkImageFormatProperties& limits)
         {
             return uint64_t(limits.sampleCounts);
         }},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Queried with kColorUsage, the same usage Create receives, so the maximum in the expected
        // message is the one Create compares against.
        const VkImageFormatProperties limits = QueryLimits(Device(), test.format, kColorUsage);
        LogRecorder log;
        EXPECT_EQ(VulkanImage::Create(Device(), kColorUsage, test.format, test.samples), nullptr);
        // sampleCounts appears as its raw flag value, printed with std::to_string.
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{"Image with format '" + test.format.ToString() +
                                                            test.clause + std::to_string(test.limit(limits))});
    }
    // The 1D case reads "Supported sample counts: 1": a 1D image cannot be multisampled.
    EXPECT_EQ(QueryLimits(Device(), cases[3].format, kColorUsage).sampleCounts, VkSampleCountFlags(1));
}

TEST_F(ImageTest, ASupportedSampleCountMakesAMultisampledImage)
{
    const ImageFormat format = MakeImageFormat(ImageType::Type2D, 64, 64, vk::Format::eR8G8B8A8Unorm);
    const uint32_t usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
    // If the GPU lacks 4 samples for this usage, the test fails here rather than at Create.
    ASSERT_NE(QueryLimits(Device(), format, usage).sampleCounts & VK_SAMPLE_COUNT_4_BIT, 0u);
    std::unique_ptr<VulkanImage> image = VulkanImage::Create(Device(), usage, format, VK_SAMPLE_COUNT_4_BIT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetSamples(), uint32_t(VK_SAMPLE_COUNT_4_BIT));
    // The image is not mip-mapped, so it has one mip view.
    EXPECT_EQ(image->GetMipViewCount(), 1u);
}

TEST_F(ImageOnConstrainedGpuTest, AFootprintAboveTheMaximumAllocationSizeIsRefusedBeforeAskingTheGpu)
{
    ASSERT_EQ(Device().GetPhysicalDevice().GetMaxAllocationSize(), ConstrainedGpu::kMaxAllocationSize);
    // 1024 * 1024 * 4 bytes = 4194304, exactly the limit, is accepted, so the limit is inclusive.
    EXPECT_TRUE(MakeImageCreateInfo(Device(),
                                    MakeImageFormat(ImageType::Type2D, 1024, 1024, vk::Format::eR8G8B8A8Unorm), 1,
                                    kColorUsage)
                    .has_value());
    LogRecorder log;
    // One more row: 1024 * 1025 * 4 = 4198400 bytes, 4096 over the limit, is refused by
    // MakeImageCreateInfo itself, with no failure arranged on the device.
    EXPECT_FALSE(MakeImageCreateInfo(Device(),
                                     MakeImageFormat(ImageType::Type2D, 1024, 1025, vk::Format::eR8G8B8A8Unorm), 1,
                                     kColorUsage)
                     .has_value());
    EXPECT_EQ(ErrorLines(log), std::vector<std::string>{"Cannot create images with memory footprint of 4198400. "
                                                        "Maximum supported size is 4194304."});
}

TEST_F(ImageOnConstrainedGpuTest, AFailedImageOrViewCreationIsLoggedAndLeavesNothingBehind)
{
    struct Case
    {
        // arrange chooses the step that fails. viewsMade is the number of views that exist when it
        // fails, and every one of them must be destroyed again.
        const char* name;
        void (*arrange)();
        const char* error;
        size_t viewsMade;
    };
    // The mip-mapped 64x64 image has 7 levels. In the last row the full view and mip views 0 and 1
    // are made, and mip view 2 fails, so 3 views are recorded and 3 destroyed.
    const Case cases[] = {
        {"image", [] { ConstrainedGpu::FailImageCreation(); },
         "Failed creating new vulkan image, error: ErrorOutOfDeviceMemory", 0},
        {"full view", [] { ConstrainedGpu::FailViewCreation(); },
         "Failed creating new image with format '2D:64x64x1 [ 1 ] @ R8G8B8A8Unorm', view creation failed: "
         "ErrorOutOfHostMemory",
         0},
        {"third mip view", [] { ConstrainedGpu::FailViewCreation(3); },
         "Failed creating new image with format '2D:64x64x1 [ 1 ] @ R8G8B8A8Unorm', mipview 2 creation failed: "
         "ErrorOutOfHostMemory",
         3},
    };
    // Read once before the loop: each failed case must leave the allocator's allocation count
    // where it started, so any memory allocated before a view failed must be freed again.
    const uint32_t allocationsBefore = Device().GetAllocator().GetStatistics().total.allocationCount;
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ConstrainedGpu::Reset();
        test.arrange();
        LogRecorder log;
        EXPECT_EQ(VulkanImage::Create(Device(), kColorUsage,
                                      MakeImageFormat(ImageType::Type2D, 64, 64, vk::Format::eR8G8B8A8Unorm, 1, true),
                                      1),
                  nullptr);
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{test.error});
        EXPECT_EQ(ConstrainedGpu::GetViews().size(), test.viewsMade);
        EXPECT_EQ(ConstrainedGpu::GetDestroyedViewCount(), test.viewsMade);
        EXPECT_EQ(Device().GetAllocator().GetStatistics().total.allocationCount, allocationsBefore);
    }
}

TEST_F(ImageOnConstrainedGpuTest, AWrappedImageOwnsOnlyItsViews)
{
    std::unique_ptr<VulkanImage> owner = VulkanImage::Create(
        Device(), kColorUsage, MakeImageFormat(ImageType::Type2D, 32, 16, vk::Format::eB8G8R8A8Unorm), 1);
    ASSERT_NE(owner, nullptr);
    // Drops the owner's two views from the record, so the counts below belong to the wrapper.
    ConstrainedGpu::Reset();
    {
        // Described as the swapchain describes its images: depth 0 and no layers.
        const ImageFormat format = MakeImageFormat(ImageType::Type2D, 32, 16, vk::Format::eB8G8R8A8Unorm, 0, false, 0);
        // Wraps an existing handle. The view count of 2 after CreateViews shows that the
        // constructor itself makes no views.
        VulkanImage wrapper(Device(), format, 1, owner->GetImage());
        EXPECT_TRUE(wrapper.IsWrapped());
        EXPECT_EQ(wrapper.GetImage(), owner->GetImage());
        // Depth 0 and 0 layers in the description come out as an extent of 32x16x1 and one layer.
        EXPECT_TRUE(EqualExtents(wrapper.GetExtent(), vk::Extent3D(32, 16, 1)));
        EXPECT_EQ(wrapper.GetArrayLayerCount(), 1u);
        EXPECT_EQ(wrapper.GetMemory().memory, VK_NULL_HANDLE);
        ASSERT_TRUE(wrapper.CreateViews());
        EXPECT_NE(wrapper.GetFullView(), VK_NULL_HANDLE);
        EXPECT_EQ(wrapper.GetMipViewCount(), 1u);
        EXPECT_EQ(ConstrainedGpu::GetViews().size(), 2u);
    }
    // The wrapper destroyed its two views and left the image to its owner, which destroys it now (a second
    // destruction would be reported by the validation layer).
    EXPECT_EQ(ConstrainedGpu::GetDestroyedViewCount(), 2u);
    owner.reset();
    // 4 is the wrapper's two views plus the owner's own two.
    EXPECT_EQ(ConstrainedGpu::GetDestroyedViewCount(), 4u);
}

} // namespace
} // namespace orle::vulkan_test
