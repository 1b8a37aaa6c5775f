/*
 * Keeps three tables of GPU images (sampled, storage and multisample), each mapping an identifier
 * to an image and to a handle whose use count tells whether anyone outside still refers to it.
 * Create checks the device's sampler limit and makes one sampler per sampler state up front; later
 * lookups only find them. A create request first reuses a cold image of the same format and sample
 * count, or else allocates through the bin list's reclamation retry. Collect moves entries no
 * outside handle holds into the cold lists, Reclaim destroys those lists, and all table work runs
 * under one recursive lock.
 */
#include "Engine/ImageManager.h"

#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Engine/GarbageBinList.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <algorithm>
#include <mutex>

namespace orle
{

namespace
{

// Bytes reported in the statistics, taken from the image's format.
[[nodiscard]] uint64_t GetImageBytes(const VulkanImage& image)
{
    return image.GetFormat().GetMemorySize(true, false);
}

} // namespace

ImageManager::ImageManager(VulkanDevice& device, GarbageBinList& bins)
    : m_device(&device)
    , m_bins(&bins)
{
    // Joins the engine's bin list, so reclamation passes reach this manager; the destructor leaves
    // the list before clearing anything.
    m_bins->Register(*this);
}

ImageManager::~ImageManager()
{
    m_bins->Unregister(*this);
    // Wrapper sets are cleared before the tables holding their images and cold lists before
    // entries, so no set keeps a pointer to an image already destroyed; samplers go first.
    std::lock_guard<RecursiveLock> guard(m_lock);
    m_samplers.clear();
    m_msaaImages.coldList.clear();
    m_msaaImages.entries.clear();
    m_storageWrappers.clear();
    m_storageImages.coldList.clear();
    m_storageImages.entries.clear();
    m_imageWrappers.clear();
    m_images.coldList.clear();
    m_images.entries.clear();
}

std::unique_ptr<ImageManager> ImageManager::Create(VulkanDevice& device, GarbageBinList& bins)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Creating new ImageManager");
    const uint32_t samplerLimit = device.GetPhysicalDevice().GetLimits().maxSamplerAllocationCount;
    // Checked before any sampler exists, so a device below the limit fails with nothing to undo.
    if(samplerLimit < kSamplerCount)
    {
        scope.EndWithMessage(LogLevel::ERRR, "ImageManager creation failed, this device only supports ", samplerLimit,
                             " samplers but we need ", kSamplerCount, ".");
        return nullptr;
    }

    std::unique_ptr<ImageManager> manager(new ImageManager(device, bins));
    logger.Log(LogLevel::INFO, "Precreating ", kSamplerCount, " samplers");
    for(const SamplerState& state : SamplerState::EnumerateAll())
    {
        std::unique_ptr<VulkanSampler> sampler = VulkanSampler::Create(device, state);
        if(!sampler)
        {
            // The sampler logged why; the manager goes (and leaves the bin list) before the scope ends.
            return nullptr;
        }
        // Keyed by state; GetSampler only looks this map up, so a state missing here is never
        // created later.
        manager->m_samplers.emplace(state, std::move(sampler));
    }
    scope.EndWithMessage(LogLevel::INFO, "Successfully created ImageManager");
    return manager;
}

ImageHandle ImageManager::CreateImage(const ImageFormat& format)
{
    // Sampled images are always single-sample; only the multisample table takes a caller's sample
    // count.
    return CreateInTable(m_images, ImageKind::Sampled, format, VK_SAMPLE_COUNT_1_BIT, kImageRetryWarning);
}

StorageImageHandle ImageManager::CreateStorageImage(const ImageFormat& format)
{
    return CreateInTable(m_storageImages, ImageKind::Storage, format, VK_SAMPLE_COUNT_1_BIT, kStorageImageRetryWarning);
}

MSAAImageHandle ImageManager::CreateMSAAImage(const ImageFormat& format, uint32_t samples)
{
    return CreateInTable(m_msaaImages, ImageKind::Multisample, format, samples, kMSAAImageRetryWarning);
}

template <typename HandleType>
HandleType ImageManager::CreateInTable(Table<HandleType>& table, ImageKind kind, const ImageFormat& format,
                                       uint32_t samples, std::string_view retryWarning)
{
    {
        // The inner block ends the lock before any allocation below.
        std::lock_guard<RecursiveLock> guard(m_lock);
        std::vector<std::unique_ptr<VulkanImage>>& coldList = table.coldList;
        // The first cold image with the same format and sample count wins; cold lists are appended
        // at collection, so the oldest match is taken.
        const auto reusable = std::find_if(coldList.begin(), coldList.end(),
                                           [&format, samples](const std::unique_ptr<VulkanImage>& image)
                                           { return image->GetFormat() == format && image->GetSamples() == samples; });
        if(reusable != coldList.end())
        {
            // The image keeps its old contents; whoever writes it first transitions it from the undefined layout.
            std::unique_ptr<VulkanImage> image = std::move(*reusable);
            coldList.erase(reusable);
            // A reused image gets a fresh identifier from Enter, so handles from its previous use
            // never find it again.
            return Enter(table, std::move(image));
        }
    }

    // Made without the lock: a new image takes the driver a while, and the reclamation step below runs every bin,
    // this one included, which other threads may be waiting on.
    const uint32_t usage = ChooseUsage(kind, format);
    std::unique_ptr<VulkanImage> image =
        m_bins->AllocateWithReclamation(retryWarning, [this, usage, &format, samples]()
                                        { return VulkanImage::Create(*m_device, usage, format, samples); });
    if(!image)
    {
        // A default handle with identifier 0, so IsValid is false for the caller.
        return HandleType();
    }
    // Locked again only to enter the image; another thread may have entered images meanwhile, and
    // taking nextId under the lock keeps their identifiers apart.
    std::lock_guard<RecursiveLock> guard(m_lock);
    return Enter(table, std::move(image));
}

template <typename HandleType>
HandleType ImageManager::Enter(Table<HandleType>& table, std::unique_ptr<VulkanImage> image)
{
    // The table's entry keeps a copy of the handle: the new handle starts at count 1, the copy in
    // the entry makes it 2, and once the caller drops its handle the count falls back to 1, which
    // the next Collect treats as unused.
    HandleType handle(table.nextId++);
    table.entries.emplace(handle.GetID(), typename Table<HandleType>::Entry{handle, std::move(image)});
    return handle;
}

uint32_t ImageManager::ChooseUsage(ImageKind kind, const ImageFormat& format) const
{
    // Usage bits follow the kind: sampled colour images may be rendered to, copied both ways and
    // sampled; storage images add storage access instead of attachment use; multisample images are
    // transient attachments, colour or depth by format.
    switch(kind)
    {
        case ImageKind::Sampled:
            if(IsDepthFormat(format.format))
            {
                // A copy source too, so that the frame graph's image dump can read a depth attachment back.
                return VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
            }
            if(format.UsesTextureCompression())
            {
                // Compressed images are only uploaded and sampled; their mip chain is blitted level from level
                // where the GPU can, which makes them a copy source too.
                uint32_t usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
                if(format.mipMapped && CanGenerateMips(format.format))
                {
                    usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
                }
                return usage;
            }
            return VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        case ImageKind::Storage:
            return VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                   VK_IMAGE_USAGE_STORAGE_BIT;
        case ImageKind::Multisample:
            return (IsDepthFormat(format.format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                 : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) |
                   VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT;
    }
    return 0;
}

bool ImageManager::CanGenerateMips(vk::Format format) const
{
    // All three features are required under optimal tiling: a format that can be blitted but not
    // filtered linearly yields false, and its compressed image gets no copy-source bit.
    constexpr VkFormatFeatureFlags kMipGenerationFeatures = VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                                            VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    const VulkanPhysicalDevice& physicalDevice = m_device->GetPhysicalDevice();
    VkFormatProperties properties{};
    physicalDevice.GetDispatch().vkGetPhysicalDeviceFormatProperties(physicalDevice.GetHandle(), VkFormat(format),
                                                                     &properties);
    return (properties.optimalTilingFeatures & kMipGenerationFeatures) == kMipGenerationFeatures;
}

template <typename HandleType>
const VulkanImage* ImageManager::Find(const Table<HandleType>& table, const HandleType& handle) const
{
    // The lock covers the lookup only; the pointer stays usable while the caller still holds the
    // handle, since Collect erases an entry only when its count is below 2.
    std::lock_guard<RecursiveLock> guard(m_lock);
    const auto found = table.entries.find(handle.GetID());
    return found != table.entries.end() ? found->second.image.get() : nullptr;
}

const VulkanImage* ImageManager::GetImage(const ImageHandle& handle) const
{
    return Find(m_images, handle);
}

const VulkanImage* ImageManager::GetStorageImage(const StorageImageHandle& handle) const
{
    return Find(m_storageImages, handle);
}

const VulkanImage* ImageManager::GetMSAAImage(const MSAAImageHandle& handle) const
{
    return Find(m_msaaImages, handle);
}

const VulkanSampler* ImageManager::GetSampler(const SamplerState& state) const
{
    // Read without the lock: the map is filled in Create and otherwise only cleared by the
    // destructor.
    const auto found = m_samplers.find(state);
    if(found == m_samplers.end())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed retreiving sampler with config \"", state.ToString(), "\"");
        return nullptr;
    }
    return found->second.get();
}

template <typename HandleType>
void ImageManager::CollectTable(Table<HandleType>& table, WrapperSet* wrappers)
{
    for(auto entry = table.entries.begin(); entry != table.entries.end();)
    {
        // Below 2 only the table's own handle is left.
        if(entry->second.handle.GetUseCount() >= 2)
        {
            ++entry;
            continue;
        }
        // The image is moved out before the erase, so destroying the entry does not destroy the
        // image.
        std::unique_ptr<VulkanImage> image = std::move(entry->second.image);
        entry = table.entries.erase(entry);
        if(wrappers != nullptr && wrappers->erase(image.get()) > 0)
        {
            // A wrapped image belongs to someone else, who may have let it go already: never keep it for reuse.
            continue;
        }
        table.coldList.push_back(std::move(image));
    }
}

void ImageManager::Collect()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    CollectTable(m_images, &m_imageWrappers);
    CollectTable(m_storageImages, &m_storageWrappers);
    // Multisample images are never wrapped, so every unused one goes to its cold list.
    CollectTable(m_msaaImages, nullptr);
}

void ImageManager::Reclaim()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    // Only cold images are destroyed; entries still in the tables stay.
    m_images.coldList.clear();
    m_storageImages.coldList.clear();
    m_msaaImages.coldList.clear();
}

ImageStatistics ImageManager::GetStatistics() const
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    ImageStatistics statistics;
    // Hot totals count table entries, wrapper totals count the wrapper sets and cold totals count
    // the cold lists, each with format-derived bytes.
    const auto addHot = [&statistics](const auto& table)
    {
        statistics.hotCount += table.entries.size();
        for(const auto& entry : table.entries)
        {
            statistics.hotBytes += GetImageBytes(*entry.second.image);
        }
    };
    const auto addWrappers = [&statistics](const WrapperSet& wrappers)
    {
        statistics.wrapperCount += wrappers.size();
        for(const VulkanImage* image : wrappers)
        {
            statistics.wrapperBytes += GetImageBytes(*image);
        }
    };
    const auto addCold = [&statistics](const std::vector<std::unique_ptr<VulkanImage>>& coldList)
    {
        statistics.coldCount += coldList.size();
        for(const std::unique_ptr<VulkanImage>& image : coldList)
        {
            statistics.coldBytes += GetImageBytes(*image);
        }
    };
    // Multisample images are not part of the statistics.
    addHot(m_images);
    addHot(m_storageImages);
    addWrappers(m_imageWrappers);
    addWrappers(m_storageWrappers);
    addCold(m_images.coldList);
    addCold(m_storageImages.coldList);
    return statistics;
}

} // namespace orle
