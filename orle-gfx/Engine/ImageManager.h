#pragma once

#include "Core/RecursiveLock.h"
#include "Engine/GarbageBin.h"
#include "Engine/ImageStatistics.h"
#include "Engine/ResourceHandles.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/SamplerState.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanSampler.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

class GarbageBinList;
class VulkanDevice;

// Owns every image of the engine (sampled images, storage images and multisample images, each kind in its own table
// under its own handle class) and every sampler. Callers hold handles; the transfer commands, the frame graph and
// the pass processor look the Vulkan objects up by handle.
//
// An image whose last outside handle is gone is not destroyed by Collect but moved to its kind's cold list, from
// which the next request for exactly the same format (and sample count) takes it back under a new identifier: the
// render targets the frame graph asks for every frame are thereby made once. Cold images are destroyed only when
// memory must be reclaimed (Reclaim) or with the manager. A wrapper image (one that wraps an image owned elsewhere)
// would be destroyed instead of cached; nothing makes one yet, so the two wrapper sets stay empty. All samplers the
// engine can ask for, one per SamplerState, are made when the manager is created, so binding one is a look-up.
//
// Owns its images and samplers; points to the device and to the garbage-bin list, which outlive it. It registers
// itself with the list when constructed and removes itself when destroyed. Any thread may create, look up, collect,
// reclaim and read statistics: those serialise on one recursive lock, which is not held while a Vulkan image is
// made or while the other bins collect and reclaim. The sampler table is complete and read-only after creation and
// is read without the lock.
class ImageManager final : public GarbageBin
{
public:
    // One sampler for every combination of the filter and wrap values.
    static constexpr uint32_t kSamplerCount = SamplerState::kCombinationCount;

    static constexpr std::string_view kImageRetryWarning =
        "Image allocation failed, retrying after memory reclamation step.";
    static constexpr std::string_view kStorageImageRetryWarning =
        "Storage image allocation failed, retrying after memory reclamation step.";
    static constexpr std::string_view kMSAAImageRetryWarning =
        "MSAA Image allocation failed, retrying after memory reclamation step.";

    // Null after a logged error when the device allows fewer than kSamplerCount samplers or a sampler cannot be
    // made (the manager is then unregistered again).
    [[nodiscard]] static std::unique_ptr<ImageManager> Create(VulkanDevice& device, GarbageBinList& bins);

    ~ImageManager();

    ImageManager(const ImageManager&) = delete;
    ImageManager& operator=(const ImageManager&) = delete;

    // A sampled image: a depth-stencil attachment for the five depth formats; for block-compressed formats an upload
    // target that is sampled (and a blit source for its mip chain when the format is mip-mapped and the GPU blits it
    // with linear filtering); otherwise a colour attachment that is also sampled and copied from and to. Served from
    // the cold list when an image of exactly this format waits there. Empty when the image cannot be made even
    // after every bin has collected and reclaimed.
    [[nodiscard]] ImageHandle CreateImage(const ImageFormat& format);
    // An image that shaders write: sampled, storage, copy source and destination.
    [[nodiscard]] StorageImageHandle CreateStorageImage(const ImageFormat& format);
    // A transient multisample attachment with `samples` samples (a Vulkan sample-count bit): depth-stencil for the
    // five depth formats, colour for every other.
    [[nodiscard]] MSAAImageHandle CreateMSAAImage(const ImageFormat& format, uint32_t samples);

    // The image entered under the handle's identifier in its kind's table, or null (an empty handle, or one whose
    // image has been collected). The image stays valid while the caller holds the handle.
    [[nodiscard]] const VulkanImage* GetImage(const ImageHandle& handle) const;
    [[nodiscard]] const VulkanImage* GetStorageImage(const StorageImageHandle& handle) const;
    [[nodiscard]] const VulkanImage* GetMSAAImage(const MSAAImageHandle& handle) const;

    // The sampler of the state; null, after an error, for a state with a field outside its enumeration (the engine
    // builds none). Valid as long as the manager.
    [[nodiscard]] const VulkanSampler* GetSampler(const SamplerState& state) const;

    // Moves the images no outside handle refers to any more into their cold lists (a wrapper is destroyed instead).
    void Collect() override;
    // Destroys every cold image.
    void Reclaim() override;

    [[nodiscard]] ImageStatistics GetStatistics() const;

private:
    enum class ImageKind : uint8_t
    {
        Sampled,
        Storage,
        Multisample,
    };

    // One kind's images: the hot ones by identifier, each with the manager's own copy of its handle (so its use
    // count is 1 when no one else holds it), and the cold ones, oldest first.
    template <typename HandleType>
    struct Table
    {
        struct Entry
        {
            HandleType handle;
            std::unique_ptr<VulkanImage> image;
        };

        std::unordered_map<uint64_t, Entry> entries;
        uint64_t nextId = 1;
        std::vector<std::unique_ptr<VulkanImage>> coldList;
    };

    using WrapperSet = std::set<const VulkanImage*>;

    ImageManager(VulkanDevice& device, GarbageBinList& bins);

    template <typename HandleType>
    [[nodiscard]] HandleType CreateInTable(Table<HandleType>& table, ImageKind kind, const ImageFormat& format,
                                           uint32_t samples, std::string_view retryWarning);
    // Enters the image under the table's next identifier; the caller holds the lock.
    template <typename HandleType>
    [[nodiscard]] static HandleType Enter(Table<HandleType>& table, std::unique_ptr<VulkanImage> image);
    template <typename HandleType>
    [[nodiscard]] const VulkanImage* Find(const Table<HandleType>& table, const HandleType& handle) const;
    // The caller holds the lock; `wrappers` is null for the multisample table, which has no wrapper set.
    template <typename HandleType>
    static void CollectTable(Table<HandleType>& table, WrapperSet* wrappers);

    [[nodiscard]] uint32_t ChooseUsage(ImageKind kind, const ImageFormat& format) const;
    // Whether the GPU's optimal tiling of the format can be blitted from and to with linear filtering, which
    // generating a mip chain needs.
    [[nodiscard]] bool CanGenerateMips(vk::Format format) const;

    VulkanDevice* m_device; // not owned
    GarbageBinList* m_bins; // not owned
    mutable RecursiveLock m_lock;
    Table<ImageHandle> m_images;
    WrapperSet m_imageWrappers; // points into m_images
    Table<StorageImageHandle> m_storageImages;
    WrapperSet m_storageWrappers; // points into m_storageImages
    Table<MSAAImageHandle> m_msaaImages;
    std::unordered_map<SamplerState, std::unique_ptr<VulkanSampler>> m_samplers; // complete after Create
};

} // namespace orle
