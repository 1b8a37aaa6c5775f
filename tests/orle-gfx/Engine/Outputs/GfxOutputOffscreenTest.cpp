/*
 * Tests the offscreen output: the defaults its type offers, the size and format checks at
 * creation, what Acquire hands to a frame, and reading pixels back after frames rendered by an
 * OffscreenFrameRig. It also checks that the image goes back to the image manager and that the
 * output works through GfxOutputManager. The fixture builds a fresh rig on the headless device for
 * each test, and outputs are made from GfxOutputCreateInfoOffscreen against the rig's image
 * manager. RenderColour sets the rig's clear colour and runs one frame, after which ReadPixels is
 * compared with what that frame, or an earlier one that rendered, left behind. A last fixture uses
 * a shimmed device so that the submission used for reading back can be made to fail.
 */
#include "Engine/Outputs/GfxOutputOffscreen.h"

#include "../../Vulkan/VulkanTestLog.h"
#include "OffscreenTestSupport.h"

#include "Core/AsyncManager.h"
#include "Core/MainThread.h"
#include "Engine/ImageManager.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputManagerVisitor.h"
#include "Engine/Outputs/GfxOutputTypeOffscreen.h"
#include "Support/ClearingFrameGraph.h"
#include "Support/HeadlessVulkanContext.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle::engine_test
{
namespace
{

using vulkan_test::HasLine;
using vulkan_test::LogRecorder;

// An id stamped on create infos made outside a manager; the tests only check that it is carried
// through to GetTypeID.
constexpr GfxOutputTypeID kTypeId{3, 7};

class GfxOutputOffscreenTest : public vulkan_test::HeadlessVulkanTest
{
protected:
    void SetUp() override
    {
        HeadlessVulkanTest::SetUp();
        m_rig = std::make_unique<OffscreenFrameRig>(Device());
        // Every test renders through the rig, so a rig that could not be fully built stops the
        // test here.
        ASSERT_TRUE(m_rig->IsComplete());
    }

    void TearDown() override { m_rig.reset(); }

    [[nodiscard]] OffscreenFrameRig& Rig() const { return *m_rig; }

    [[nodiscard]] GfxOutputCreateInfoOffscreen MakeCreateInfo(uint32_t width, uint32_t height,
                                                              vk::Format format = vk::Format::eR8G8B8A8Unorm) const
    {
        // Bound to the rig's image manager; only width, height and format are set, and the rest
        // keep their defaults.
        GfxOutputCreateInfoOffscreen createInfo(kTypeId, m_rig->Images());
        createInfo.width = width;
        createInfo.height = height;
        createInfo.format = format;
        return createInfo;
    }

    [[nodiscard]] std::unique_ptr<GfxOutputOffscreen> MakeOutput(uint32_t width, uint32_t height,
                                                                 vk::Format format = vk::Format::eR8G8B8A8Unorm) const
    {
        // Returns null when the settings are refused, as
        // SizesAndFormatsAreAcceptedOrRefusedWithAnError checks.
        return GfxOutputOffscreen::Create(Device(), m_rig->Images(), MakeCreateInfo(width, height, format));
    }

    // One frame of the rig that clears the output to the colour; true when it was rendered.
    bool RenderColour(GfxOutputOffscreen& output, const std::array<float, 4>& colour)
    {
        // The colour must be set on the rig's control before the frame, which renders into this
        // output alone.
        m_rig->Control().colour = colour;
        return m_rig->RenderFrame({&output});
    }

private:
    std::unique_ptr<OffscreenFrameRig> m_rig;
};

TEST_F(GfxOutputOffscreenTest, TheTypeOffersOneDescriptionWithTheDefaultSettings)
{
    GfxOutputTypeOffscreen type(Rig().Images());

    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = type.EnumerateCreateInfos(kTypeId);

    ASSERT_EQ(createInfos.size(), 1u);
    EXPECT_EQ(createInfos[0]->GetTypeID(), kTypeId);
    const auto* offscreen = dynamic_cast<const GfxOutputCreateInfoOffscreen*>(createInfos[0].get());
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(offscreen->width, 1280u);
    EXPECT_EQ(offscreen->height, 720u);
    EXPECT_EQ(offscreen->format, vk::Format::eR8G8B8A8Unorm);
    EXPECT_EQ(offscreen->scale, 1.0f);
    // The create info refers to the same image manager the type was built with.
    EXPECT_EQ(&offscreen->GetImageManager(), &Rig().Images());
}

TEST_F(GfxOutputOffscreenTest, TheDefaultDescriptionCreatesA2DImageOfItsSizeWithoutLayersOrMips)
{
    GfxOutputTypeOffscreen type(Rig().Images());
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = type.EnumerateCreateInfos(kTypeId);
    ASSERT_EQ(createInfos.size(), 1u);

    // Created through the virtual Create of the base create info; the result is cast back below to
    // reach the offscreen image.
    std::unique_ptr<GfxOutput> output = createInfos[0]->Create(Device());

    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetWidth(), 1280);
    EXPECT_EQ(output->GetHeight(), 720);
    auto* offscreen = dynamic_cast<GfxOutputOffscreen*>(output.get());
    ASSERT_NE(offscreen, nullptr);
    // The output holds a handle, which the rig's image manager resolves to the image.
    const VulkanImage* image = Rig().Images().GetImage(offscreen->GetImage());
    ASSERT_NE(image, nullptr);
    ImageFormat expected;
    expected.type = ImageType::Type2D;
    expected.width = 1280;
    expected.height = 720;
    expected.format = vk::Format::eR8G8B8A8Unorm;
    EXPECT_EQ(image->GetFormat(), expected);
    EXPECT_EQ(image->GetMipLevelCount(), 1u);
    EXPECT_EQ(image->GetArrayLayerCount(), 1u);
    // A new output has rendered no frame yet.
    EXPECT_EQ(offscreen->GetRenderedFrameCount(), 0u);
}

TEST_F(GfxOutputOffscreenTest, SizesAndFormatsAreAcceptedOrRefusedWithAnError)
{
    const std::string prefix = "orle::GfxOutputOffscreen::Create: ";
    struct Case
    {
        uint32_t width;
        uint32_t height;
        vk::Format format;
        // Empty: the output is made.
        std::string error;
    };
    // Each side must lie between 1 and 65535 and the format must be a colour format: 0x720 and
    // 65536x1 are refused by the output itself. 65535x65535 passes that check, but the image
    // cannot be made, and the error shows the requested image format.
    const Case cases[] = {
        {1, 1, vk::Format::eR8G8B8A8Unorm, ""},
        {4096, 16, vk::Format::eB8G8R8A8Unorm, ""},
        {3, 5, vk::Format::eR32G32B32A32Sfloat, ""},
        {0, 720, vk::Format::eR8G8B8A8Unorm,
         prefix + "Cannot create an offscreen output of 0x720 pixels, each side must be 1 to 65535."},
        {1280, 0, vk::Format::eR8G8B8A8Unorm,
         prefix + "Cannot create an offscreen output of 1280x0 pixels, each side must be 1 to 65535."},
        {65536, 1, vk::Format::eR8G8B8A8Unorm,
         prefix + "Cannot create an offscreen output of 65536x1 pixels, each side must be 1 to 65535."},
        {1, 65536, vk::Format::eR8G8B8A8Unorm,
         prefix + "Cannot create an offscreen output of 1x65536 pixels, each side must be 1 to 65535."},
        {16, 16, vk::Format::eUndefined,
         prefix + "Cannot create an offscreen output of format Undefined, frames can only render into colour formats."},
        {16, 16, vk::Format::eD32Sfloat,
         prefix + "Cannot create an offscreen output of format D32Sfloat, frames can only render into colour formats."},
        {16, 16, vk::Format::eBc1RgbaUnormBlock,
         prefix + "Cannot create an offscreen output of format Bc1RgbaUnormBlock, frames can only render into colour "
                  "formats."},
        // Within the output's own limit but beyond the GPU's: the image cannot be made.
        {65535, 65535, vk::Format::eR8G8B8A8Unorm,
         prefix + "Failed creating the offscreen image 2D:65535x65535x1 [ 1 ] @ R8G8B8A8Unorm."},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + vk::to_string(c.format));
        // Recorded per case, so the error count and the expected line belong to this case only.
        LogRecorder log;

        std::unique_ptr<GfxOutputOffscreen> output = MakeOutput(c.width, c.height, c.format);

        if(c.error.empty())
        {
            ASSERT_NE(output, nullptr);
            EXPECT_EQ(output->GetWidth(), c.width);
            EXPECT_EQ(output->GetHeight(), c.height);
            EXPECT_EQ(vulkan_test::CountLines(log, "ERRR"), 0u);
        }
        else
        {
            EXPECT_EQ(output, nullptr);
            EXPECT_TRUE(HasLine(log, "ERRR", c.error));
        }
    }
}

TEST_F(GfxOutputOffscreenTest, AcquireYieldsTheImageAsATransferSourceOfTheGraphicsFamilyWithTheScale)
{
    GfxOutputCreateInfoOffscreen createInfo = MakeCreateInfo(64, 32);
    createInfo.scale = 1.5f;
    std::unique_ptr<GfxOutput> output = createInfo.Create(Device());
    ASSERT_NE(output, nullptr);
    auto& offscreen = static_cast<GfxOutputOffscreen&>(*output);

    // Two rounds show that each acquisition after a Present(false) hands out the same image and
    // settings.
    for(int frame = 0; frame < 2; ++frame)
    {
        const GfxOutputImage acquired = output->Acquire();

        EXPECT_TRUE(acquired.valid);
        EXPECT_EQ(acquired.image, Rig().Images().GetImage(offscreen.GetImage()));
        EXPECT_EQ(acquired.outputReady, nullptr);
        // The frame is expected to leave the image in the transfer-source layout, on the graphics
        // queue family, carrying the scale set on the create info.
        EXPECT_EQ(acquired.finalLayout, uint64_t(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
        EXPECT_EQ(acquired.presentFamily, Device().GetGraphicsQueueFamily()->GetFamilyIndex());
        EXPECT_EQ(acquired.scale, 1.5f);
        output->Present(false);
    }
}

TEST_F(GfxOutputOffscreenTest, ReadPixelsBeforeARenderedFrameWarnsAndLeavesThePixelsAlone)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput(8, 8);
    ASSERT_NE(output, nullptr);
    const std::string warning =
        "orle::GfxOutputOffscreen::ReadPixels: No frame has rendered into the output yet, there is nothing to read.";
    // Non-empty content shows whether a failed read wrote into the buffer.
    const std::vector<uint8_t> untouched = {1, 2, 3};
    std::vector<uint8_t> pixels = untouched;

    {
        LogRecorder log;
        EXPECT_FALSE(output->ReadPixels(pixels));
        EXPECT_TRUE(HasLine(log, "WARN", warning));
    }

    // A frame that failed is presented as not rendered and leaves nothing to read either.
    Rig().Control().failExecute = true;
    // failExecute makes the rig's frame fail, so RenderFrame returns false and the rendered count
    // stays 0.
    EXPECT_FALSE(Rig().RenderFrame({output.get()}));
    EXPECT_EQ(output->GetRenderedFrameCount(), 0u);
    {
        LogRecorder log;
        EXPECT_FALSE(output->ReadPixels(pixels));
        EXPECT_TRUE(HasLine(log, "WARN", warning));
    }
    EXPECT_EQ(pixels, untouched);
}

TEST_F(GfxOutputOffscreenTest, AFrameOfTheClearingGraphLeavesItsColourInEveryTexel)
{
    struct Case
    {
        vk::Format format;
        std::array<float, 4> colour;
        std::vector<uint8_t> texel;
    };
    // The expected float texel is the colour's own 16 bytes, so the comparison is bitwise and
    // includes the negative and above-one values that a float format keeps.
    std::vector<uint8_t> floatTexel(16);
    const std::array<float, 4> floatColour{0.25f, -2.0f, 1024.5f, 1.0f};
    std::memcpy(floatTexel.data(), floatColour.data(), floatTexel.size());
    const Case cases[] = {
        {vk::Format::eR8G8B8A8Unorm, {1.0f, 0.0f, 0.0f, 1.0f}, {255, 0, 0, 255}},
        {vk::Format::eR8G8B8A8Unorm, {0.2f, 0.4f, 0.6f, 0.0f}, {51, 102, 153, 0}},
        // Memory order blue, green, red, alpha.
        {vk::Format::eB8G8R8A8Unorm, {0.2f, 0.4f, 0.6f, 1.0f}, {153, 102, 51, 255}},
        {vk::Format::eR32G32B32A32Sfloat, floatColour, floatTexel},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(vk::to_string(c.format));
        std::unique_ptr<GfxOutputOffscreen> output = MakeOutput(37, 19, c.format);
        ASSERT_NE(output, nullptr);

        ASSERT_TRUE(RenderColour(*output, c.colour));
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(output->ReadPixels(pixels));

        EXPECT_EQ(output->GetRenderedFrameCount(), 1u);
        // 37x19 is 703 texels, so for example 2812 bytes at 4 bytes per texel and 11248 at 16.
        EXPECT_EQ(pixels.size(), size_t(37) * 19 * c.texel.size());
        EXPECT_TRUE(AllTexelsEqual(pixels, c.texel));
    }
}

TEST_F(GfxOutputOffscreenTest, ReadPixelsFollowsTheFramesSubmittedBeforeItWithoutWaitingForTheirFences)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput(64, 64);
    ASSERT_NE(output, nullptr);
    const std::array<std::array<float, 4>, 5> colours = {{
        {1.0f, 0.0f, 0.0f, 1.0f},
        {0.0f, 1.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 1.0f},
        {0.2f, 0.4f, 0.6f, 1.0f},
        {1.0f, 1.0f, 1.0f, 0.0f},
    }};

    // Five frames over the three contexts: every frame's fence is still unwaited when its pixels are read, and
    // from the fourth frame on a context waits for the frame it ran three frames earlier.
    for(size_t frame = 0; frame < colours.size(); ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(RenderColour(*output, colours[frame]));
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(output->ReadPixels(pixels));
        const std::array<uint8_t, 4> texel = ToUnorm8(colours[frame]);
        EXPECT_TRUE(AllTexelsEqual(pixels, {texel.begin(), texel.end()}));
    }
    EXPECT_EQ(output->GetRenderedFrameCount(), colours.size());
    // Frames 0 to 4 run on contexts 0, 1, 2, 0, 1, so frames 3 and 4 wait for the fences of frames
    // 0 and 1: one wait each on contexts 0 and 1, none on context 2.
    EXPECT_EQ(Rig().Control().GetFenceWaits(0), 1u);
    EXPECT_EQ(Rig().Control().GetFenceWaits(1), 1u);
    EXPECT_EQ(Rig().Control().GetFenceWaits(2), 0u);
}

TEST_F(GfxOutputOffscreenTest, AFrameThatWasNotRenderedLeavesTheLastRenderedPixels)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput(16, 16);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(RenderColour(*output, {0.0f, 1.0f, 0.0f, 1.0f}));

    // failCompile makes the second frame fail, so the red clear never lands: the pixels stay green
    // (0, 255, 0, 255) and the rendered count stays at 1.
    Rig().Control().failCompile = true;
    EXPECT_FALSE(RenderColour(*output, {1.0f, 0.0f, 0.0f, 1.0f}));

    std::vector<uint8_t> pixels;
    ASSERT_TRUE(output->ReadPixels(pixels));
    EXPECT_EQ(output->GetRenderedFrameCount(), 1u);
    EXPECT_TRUE(AllTexelsEqual(pixels, {0, 255, 0, 255}));
}

TEST_F(GfxOutputOffscreenTest, DestroyingTheOutputHandsItsImageBackToTheImageManager)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput(16, 16);
    ASSERT_NE(output, nullptr);
    // After Collect, the live output's image is the image manager's one hot image.
    Rig().Images().Collect();
    EXPECT_EQ(Rig().Images().GetStatistics().hotCount, 1u);

    output.reset();
    // Once the output is gone, Collect counts its image as cold instead of hot.
    Rig().Images().Collect();

    EXPECT_EQ(Rig().Images().GetStatistics().hotCount, 0u);
    EXPECT_EQ(Rig().Images().GetStatistics().coldCount, 1u);
}

// Reads an offscreen output back from inside the output manager's lock, as a capture on the GUI thread would.
class ReadBackVisitor final : public GfxOutputManagerVisitor
{
public:
    void Apply(GfxOutput& output) override
    {
        // The static_cast assumes the visited output is offscreen, which holds because only the
        // offscreen type is registered in the test that uses this visitor.
        auto& offscreen = static_cast<GfxOutputOffscreen&>(output);
        read = offscreen.ReadPixels(pixels);
        renderedFrames = offscreen.GetRenderedFrameCount();
    }

    bool read = false;
    uint64_t renderedFrames = 0;
    std::vector<uint8_t> pixels;
};

TEST_F(GfxOutputOffscreenTest, TheOutputManagerMakesOffscreenOutputsAndHandsThemToFrames)
{
    (void)MainThread::GetInstance();
    AsyncManager asyncManager;
    GfxOutputManager manager(Device(), asyncManager);
    const GfxOutputTypeID type = manager.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(Rig().Images()));
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = manager.EnumerateOutputs(type);
    ASSERT_EQ(createInfos.size(), 1u);
    ASSERT_EQ(createInfos[0]->GetTypeID(), type);
    auto& createInfo = static_cast<GfxOutputCreateInfoOffscreen&>(*createInfos[0]);
    // The enumerated create info is edited in place before it is passed to CreateOutput: 24x12
    // pixels with a scale of 2.
    createInfo.width = 24;
    createInfo.height = 12;
    createInfo.scale = 2.0f;
    const GfxOutputID id = manager.CreateOutput(createInfo);
    ASSERT_TRUE(id.IsValid());
    Rig().Control().colour = {0.2f, 0.4f, 0.6f, 1.0f};

    GfxOutputManager::AcquiredOutputs acquired = manager.AcquireOutputs();
    ASSERT_EQ(acquired.ids, std::vector<GfxOutputID>{id});
    EXPECT_EQ(acquired.images[0].scale, 2.0f);
    // The frame renders the acquired images with their registered flags, and its result is handed
    // to PresentOutputs so that the output counts the frame as rendered.
    const bool rendered = Rig().RenderImages(acquired.images, acquired.registered);
    manager.PresentOutputs(acquired, rendered);
    ASSERT_TRUE(rendered);

    ReadBackVisitor visitor;
    manager.VisitOutput(id, visitor);
    EXPECT_TRUE(visitor.read);
    EXPECT_EQ(visitor.renderedFrames, 1u);
    // 24x12 texels at 4 bytes each is 1152 bytes, and the clear colour 0.2, 0.4, 0.6, 1.0 becomes
    // 51, 102, 153, 255.
    EXPECT_EQ(visitor.pixels.size(), size_t(24) * 12 * 4);
    EXPECT_TRUE(AllTexelsEqual(visitor.pixels, {51, 102, 153, 255}));
    EXPECT_TRUE(manager.DestroyOutput(id));
    EXPECT_EQ(manager.GetOutputCount(), 0u);
}

// The read-back on a GPU whose submissions can be made to fail.
class GfxOutputOffscreenFaultTest : public vulkan_test::ShimmedVulkanTest<GfxOutputOffscreenFaultTest>
{
public:
    // Nothing fails from the start; each test arms its own failures with FailNext.
    static void ConfigureShim(vulkan_test::VulkanShim&) {}
};

TEST_F(GfxOutputOffscreenFaultTest, AFailedSubmissionMakesReadPixelsFailWithAnError)
{
    OffscreenFrameRig rig(Device());
    ASSERT_TRUE(rig.IsComplete());
    GfxOutputCreateInfoOffscreen createInfo(kTypeId, rig.Images());
    createInfo.width = 4;
    createInfo.height = 4;
    std::unique_ptr<GfxOutputOffscreen> output = GfxOutputOffscreen::Create(Device(), rig.Images(), createInfo);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(rig.RenderFrame({output.get()}));
    LogRecorder log;
    const std::vector<uint8_t> untouched = {9};
    std::vector<uint8_t> pixels = untouched;

    // A frame has already rendered, so ReadPixels gets past the no-frame check and reaches its own
    // submission, which this failure hits.
    Shim().FailNext("vkQueueSubmit", VK_ERROR_DEVICE_LOST);
    EXPECT_FALSE(output->ReadPixels(pixels));

    EXPECT_TRUE(HasLine(log, "ERRR", "orle::GfxOutputOffscreen::ReadPixels: Failed reading back the offscreen image."));
    EXPECT_EQ(pixels, untouched);
    // Nothing is broken: the next read-back works.
    EXPECT_TRUE(output->ReadPixels(pixels));
    // 4x4 texels of RGBA8 is 64 bytes.
    EXPECT_EQ(pixels.size(), 4u * 4u * 4u);
}

} // namespace
} // namespace orle::engine_test
