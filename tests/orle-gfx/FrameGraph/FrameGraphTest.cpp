/*
 * Drives a frame graph owned by the fixture through registration, pass set-up, culling,
 * compilation, execution and frame end, then checks the identifiers, pass records, render counters
 * and log lines that result. Each test registers outputs or graph images, then adds passes whose
 * set-up callbacks declare attachments through a PassBuilder. FinishOwnFrame ends the frame.
 * Several tests depend on it to empty the image table and pass list, delete adopted passes and
 * restore the dump settings. LogRecorder captures log lines so that each refusal or warning can be
 * matched word for word.
 */
#include "FrameGraphGpuTestSupport.h"

#include "Engine/OutputSetup.h"
#include "Vulkan/VulkanImage.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// Registration, passes, culling and the dump settings on a graph of the test's own.
class FrameGraphTest : public FrameGraphGpuTest
{
protected:
    // An image description wrapped without a Vulkan image: registration reads only its description.
    std::unique_ptr<VulkanImage> MakeDescribedImage(ImageType type)
    {
        ImageFormat format = MakeColourFormat(64, 64);
        // Only the image type varies between cases; the 64x64 colour format is otherwise the same
        // for every described image.
        format.type = type;
        return std::make_unique<VulkanImage>(*Engine().GetDevice(), format, VK_SAMPLE_COUNT_1_BIT, VK_NULL_HANDLE);
    }
};

// An identifier is an (index, generation) pair. Outputs and graph images draw indices from one
// sequence in registration order, and frame end empties the table so numbering starts again.
TEST_F(FrameGraphTest, IdentifiersStartAtIndexZeroWithGenerationOneInEveryFrame)
{
    GfxOutputOffscreen& first = AddOutput(32, 32);
    GfxOutputOffscreen& second = AddOutput(32, 32);

    EXPECT_EQ(RegisterOutput(first), (FrameGraphImageID{0, 1}));
    EXPECT_EQ(RegisterOutput(second), (FrameGraphImageID{1, 1}));
    // The graph-owned image takes index 2, right after the two outputs, so outputs and graph
    // images share one index space.
    EXPECT_EQ(OwnGraph().RegisterImage(MakeColourFormat(8, 8)), (FrameGraphImageID{2, 1}));
    FinishOwnFrame();

    // Frame end drops every registration, so an output must be registered again each frame and
    // gets index 0 once more.
    EXPECT_EQ(OwnGraph().GetImageCount(), 0u);
    EXPECT_EQ(RegisterOutput(second), (FrameGraphImageID{0, 1}));
}

// Each case must give an empty identifier, exactly one error line and no stored image.
TEST_F(FrameGraphTest, RefusesOutputsItCannotRenderIntoOrHandOver)
{
    // otherFamily selects a queue family index one past the graphics family instead of the
    // graphics family itself.
    struct Case
    {
        const char* name;
        ImageType type;
        vk::ImageLayout finalLayout;
        bool otherFamily;
        std::string error;
    };
    // Shared by both layout cases, because eGeneral and eColorAttachmentOptimal are not among the
    // four final layouts the message accepts.
    const std::string layoutError = "FrameGraph external output registration failed, only supporting ePresentSrcKHR, "
                                    "eTransferSrcOptimal, eShaderReadOnlyOptimal and eUndefined.";
    const std::vector<Case> cases = {
        {"1D image", ImageType::Type1D, vk::ImageLayout::ePresentSrcKHR, false,
         "FrameGraph external output registration failed, 1D framebuffers are not supported."},
        {"general layout", ImageType::Type2D, vk::ImageLayout::eGeneral, false, layoutError},
        {"colour attachment layout", ImageType::Type2D, vk::ImageLayout::eColorAttachmentOptimal, false, layoutError},
        {"compute family", ImageType::Type2D, vk::ImageLayout::eTransferSrcOptimal, true,
         "FrameGraph external output registration failed, outputting to a queue other than the graphics or transfer "
         "queue is not supported."},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::unique_ptr<VulkanImage> image = MakeDescribedImage(test.type);
        // The software GPU has one family; any other index names a family that is neither graphics nor transfer.
        const uint64_t family = test.otherFamily ? GraphicsFamily() + 1 : GraphicsFamily();
        LogRecorder log;

        // The null argument and the scale of 1.0 stay fixed, so each case fails only on its type,
        // layout or family.
        const FrameGraphImageID id = OwnGraph().RegisterExternalOutput(*image, nullptr, test.finalLayout, family, 1.0f);

        EXPECT_TRUE(id.IsEmpty());
        // The error has to be the only line logged, so a refused registration writes nothing else.
        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", test.error}}));
        // A zero count shows that refused registrations leave no entry in the image table.
        EXPECT_EQ(OwnGraph().GetImageCount(), 0u);
    }
}

// Every type except 1D is accepted as an external output, and the format read back must equal the
// image's own.
TEST_F(FrameGraphTest, AcceptsEveryFramebufferImageTypeAndReportsItsFormat)
{
    for(const ImageType type : {ImageType::Type2D, ImageType::Type2DArray, ImageType::Cubemap, ImageType::CubemapArray})
    {
        SCOPED_TRACE(std::string(ImageTypeToString(type)));
        const std::unique_ptr<VulkanImage> image = MakeDescribedImage(type);
        const FrameGraphImageID id =
            OwnGraph().RegisterExternalOutput(*image, nullptr, vk::ImageLayout::eUndefined, GraphicsFamily(), 1.0f);
        // If registration is refused, ASSERT ends this case, because looking up an empty
        // identifier would only test the unknown-ID path.
        ASSERT_FALSE(id.IsEmpty());
        EXPECT_EQ(OwnGraph().GetImageFormat(id), image->GetFormat());
        // Ending the frame empties the table, so each image type is registered into a fresh graph.
        FinishOwnFrame();
    }
}

// Graph-owned images are checked separately from outputs. A 1D type and an undefined pixel format
// are each refused with their own message.
TEST_F(FrameGraphTest, RefusesGraphImagesWithoutPixelsOrOfAnotherType)
{
    ImageFormat lineFormat = MakeColourFormat(64, 1);
    lineFormat.type = ImageType::Type1D;
    const ImageFormat undefinedFormat = MakeColourFormat(64, 64, vk::Format::eUndefined);
    LogRecorder log;

    EXPECT_TRUE(OwnGraph().RegisterImage(lineFormat).IsEmpty());
    EXPECT_TRUE(OwnGraph().RegisterImage(undefinedFormat).IsEmpty());

    // Only error lines are kept, so lines of other levels logged during registration do not affect
    // the check.
    const std::vector<LoggedLine> errors = [&]
    {
        std::vector<LoggedLine> lines;
        for(const LoggedLine& line : log.GetLines())
        {
            if(line.level == "ERRR")
            {
                lines.push_back(line);
            }
        }
        return lines;
    }();
    // Errors appear in call order: the 1D refusal from the first call, then the no-pixels refusal
    // from the second.
    EXPECT_EQ(errors, (std::vector<LoggedLine>{
                          {"ERRR", "FrameGraph image registration failed, 1D framebuffers are not supported."},
                          {"ERRR", "FrameGraph image registration failed, image format seems to have no pixels."}}));
    EXPECT_EQ(OwnGraph().GetImageCount(), 0u);
}

TEST_F(FrameGraphTest, AnUnknownIdentifierHasNoFormat)
{
    LogRecorder log;
    // No image was registered in this frame, so {3, 1} is unknown. The lookup must return an empty
    // optional and log a warning, not an error.
    EXPECT_FALSE(OwnGraph().GetImageFormat({3, 1}).has_value());
    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{
                                  {"WARN", "Cannot get FrameGraph ImageFormat because the provided ID is unknown."}}));
}

// AddPass runs the pass's set-up, returns the identifier of the first attachment it declared, and
// appends a graphics pass record in call order.
TEST_F(FrameGraphTest, AddPassAnswersTheFirstAttachmentAndRecordsThePassInOrder)
{
    GfxOutputOffscreen& output = AddOutput(64, 32);
    const FrameGraphImageID outputId = RegisterOutput(output);
    // Written by the set-up callback, so it holds a value only after AddPass has run the pass.
    FrameGraphImageID depthId;
    TestPass drawing(
        [&](PassBuilder& builder, FrameData&)
        {
            (void)builder.UseOutputImage(outputId, ClearColour(0, 0, 0, 1),
                                         vk::PipelineStageFlagBits2::eColorAttachmentOutput);
            // The second attachment is created by the graph with a depth format and a depth clear
            // value, which gives the record two attachments.
            depthId = builder.CreateOutputImage(
                MakeColourFormat(64, 32, vk::Format::eD32Sfloat), vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)),
                vk::PipelineStageFlagBits2::eLateFragmentTests, vk::ImageLayout::eDepthStencilAttachmentOptimal);
        });
    TestPass empty;

    EXPECT_EQ(OwnGraph().AddPass(drawing), outputId);
    // A pass that declares nothing returns an empty identifier but is still recorded as the second
    // pass.
    EXPECT_TRUE(OwnGraph().AddPass(empty).IsEmpty());

    ASSERT_EQ(OwnGraph().GetPasses().size(), 2u);
    const PassInfoGfx& record = std::get<PassInfoGfx>(OwnGraph().GetPasses()[0]);
    EXPECT_EQ(record.pass, &drawing);
    ASSERT_EQ(record.outputAttachments.size(), 2u);
    EXPECT_EQ(record.outputAttachments[0].image, outputId);
    // UseOutputImage is given no layout; the record shows that the graph assigned the colour
    // attachment layout.
    EXPECT_EQ(record.outputAttachments[0].layout, vk::ImageLayout::eColorAttachmentOptimal);
    EXPECT_EQ(record.outputAttachments[1].image, depthId);
    EXPECT_EQ(record.outputAttachments[1].layout, vk::ImageLayout::eDepthStencilAttachmentOptimal);
    EXPECT_EQ(record.outputAttachments[1].stageMask, VkPipelineStageFlags2(0x200));
    // Both attachments were declared with clear values, so the record reports both as cleared.
    EXPECT_TRUE(record.IsCleared(outputId));
    EXPECT_TRUE(record.IsCleared(depthId));
    EXPECT_EQ(std::get<PassInfoGfx>(OwnGraph().GetPasses()[1]).pass, &empty);
    // Set-up runs exactly once per AddPass; a second run would declare the attachments twice.
    EXPECT_EQ(drawing.setupCalls, 1);
}

// Clears are recorded per pass, so one pass can clear an output that the next pass loads.
TEST_F(FrameGraphTest, EachPassDecidesForItselfWhetherItClearsASharedOutput)
{
    GfxOutputOffscreen& output = AddOutput(16, 16);
    const FrameGraphImageID outputId = RegisterOutput(output);
    TestPass clearing(UseImage(outputId, ClearColour(1, 0, 0, 1)));
    // A nullopt clear value means this pass keeps the output's existing contents.
    TestPass loading(UseImage(outputId, std::nullopt));

    (void)OwnGraph().AddPass(clearing);
    (void)OwnGraph().AddPass(loading);

    EXPECT_TRUE(std::get<PassInfoGfx>(OwnGraph().GetPasses()[0]).IsCleared(outputId));
    EXPECT_FALSE(std::get<PassInfoGfx>(OwnGraph().GetPasses()[1]).IsCleared(outputId));
    // The loading pass still records its single attachment, only without a clear entry.
    EXPECT_EQ(std::get<PassInfoGfx>(OwnGraph().GetPasses()[1]).outputAttachments.size(), 1u);
}

// Each case breaks one builder rule. The builder logs one error, drops the offending declaration
// and keeps the earlier ones; attachments is the count that should survive.
TEST_F(FrameGraphTest, TheBuilderRefusesDeclarationsThatBreakItsRules)
{
    GfxOutputOffscreen& output = AddOutput(64, 64);
    const FrameGraphImageID outputId = RegisterOutput(output);
    struct Case
    {
        const char* name;
        std::function<void(PassBuilder&)> declare;
        std::string error;
        // Number of attachments the pass record must still hold after the refused declaration.
        size_t attachments;
    };
    const vk::PipelineStageFlags2 stage = vk::PipelineStageFlagBits2::eColorAttachmentOutput;
    const std::vector<Case> cases = {
        {"an empty identifier", [&](PassBuilder& builder) { (void)builder.UseOutputImage({}, std::nullopt, stage); },
         "PassBuilder refused the output attachment, the image identifier is empty.", 0},
        {"another extent",
         [&](PassBuilder& builder)
         {
             (void)builder.UseOutputImage(outputId, std::nullopt, stage);
             (void)builder.CreateOutputImage(MakeColourFormat(32, 64), {}, stage,
                                             vk::ImageLayout::eColorAttachmentOptimal);
         },
         "PassBuilder refused the output attachment, all attachments of a pass must have the extent of its first.", 1},
        {"a seventeenth colour attachment",
         [&](PassBuilder& builder)
         {
             // Seventeen attachments of one 64x64 format are created. The first 16 are kept and
             // only the seventeenth is refused.
             for(int attachment = 0; attachment < 17; ++attachment)
             {
                 (void)builder.CreateOutputImage(MakeColourFormat(64, 64), {}, stage,
                                                 vk::ImageLayout::eColorAttachmentOptimal);
             }
         },
         "PassBuilder refused the output attachment, a pass renders into at most 16 colour attachments.", 16},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The case is captured by reference. This is sound because AddPass runs the callback
        // before the loop moves on to the next case.
        TestPass pass([&](PassBuilder& builder, FrameData&) { test.declare(builder); });
        LogRecorder log;

        (void)OwnGraph().AddPass(pass);

        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", test.error}}));
        // back() is the pass just added. Passes pile up across cases because the frame is never
        // ended inside this loop.
        EXPECT_EQ(GetPassInfo(OwnGraph().GetPasses().back()).outputAttachments.size(), test.attachments);
    }
}

// A FrameGraphBuilder over the fixture's graph takes ownership of passes given as unique_ptr. It
// refuses a null one with an error, and it destroys adopted passes when the frame ends.
TEST_F(FrameGraphTest, TheFrameBuilderRefusesAMissingPassAndDeletesAdoptedPassesAtTheEndOfTheFrame)
{
    GfxOutputOffscreen& output = AddOutput(16, 16);
    const FrameGraphImageID outputId = RegisterOutput(output);
    FrameGraphBuilder builder(OwnGraph().GetFrameContext().GetTransientAllocator(), OwnGraph());
    LogRecorder log;

    // An empty unique_ptr is refused before anything is recorded, so the pass list stays empty.
    EXPECT_TRUE(builder.AddPass(std::unique_ptr<TestPass>()).IsEmpty());
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{
                  {"ERRR", "Failed adding render pass to FrameGraph because the pass is nonexistant."}}));
    EXPECT_TRUE(OwnGraph().GetPasses().empty());

    // The adopted pass reports its own deletion through the set-up's captured flag.
    auto deleted = std::make_shared<bool>(false);
    // The destructor sets the shared flag, so the flag turns true when the last owner of the
    // witness goes away.
    struct Witness
    {
        std::shared_ptr<bool> flag;
        ~Witness() { *flag = true; }
    };
    auto witness = std::make_shared<Witness>();
    witness->flag = deleted;
    // The lambda keeps a copy of the witness pointer, which ties the witness's lifetime to the
    // pass that owns the lambda.
    auto pass = std::make_unique<TestPass>([outputId, witness](PassBuilder& passBuilder, FrameData& frameData)
                                           { UseImage(outputId, std::nullopt)(passBuilder, frameData); });
    // Dropping the local reference leaves the pass as the witness's only owner. Without this the
    // flag could not turn true when the pass is destroyed.
    witness.reset();
    EXPECT_EQ(builder.AddPass(std::move(pass)), outputId);
    EXPECT_EQ(OwnGraph().GetPasses().size(), 1u);
    // Adopting the pass must not destroy it while the frame is still open.
    EXPECT_FALSE(*deleted);

    FinishOwnFrame();
    // The flag is set once FinishOwnFrame returns, so frame end released the adopted pass.
    EXPECT_TRUE(*deleted);
    EXPECT_TRUE(OwnGraph().GetPasses().empty());
}

// Passes without any registered output cannot compile. No fence is created, so the frame end that
// follows has nothing to wait for.
TEST_F(FrameGraphTest, CompileFailsWithoutOutputsAndTheNextWaitReturnsAtOnce)
{
    TestPass pass;
    (void)OwnGraph().AddPass(pass);
    LogRecorder log;

    EXPECT_FALSE(OwnGraph().Compile());
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"ERRR", "FrameGraph compilation failed, no outputs have been registered."}}));
    EXPECT_FALSE(OwnGraph().HasFence());

    // Even after a failed compile, ending the frame still clears the recorded passes.
    FinishOwnFrame();
    EXPECT_TRUE(OwnGraph().GetPasses().empty());
}

TEST_F(FrameGraphTest, CullingRemovesGraphicsPassesThatReachNoOutput)
{
    // The same three-pass graph is built with culling on, then off. FinishOwnFrame at the bottom
    // of the loop gives the second round a fresh graph.
    for(const bool cull : {true, false})
    {
        SCOPED_TRACE(cull ? "culling on" : "culling off");
        GfxOutputOffscreen& output = AddOutput(32, 32);
        const FrameGraphImageID outputId = RegisterOutput(output);
        // Renders only into a new graph image that no other pass or output reads, so nothing links
        // it to an output.
        TestPass offscreen(
            [](PassBuilder& builder, FrameData&)
            {
                (void)builder.CreateOutputImage(MakeColourFormat(32, 32), ClearColour(0, 1, 0, 1),
                                                vk::PipelineStageFlagBits2::eColorAttachmentOutput,
                                                vk::ImageLayout::eColorAttachmentOptimal);
            });
        // Declares no attachments at all.
        TestPass nothing;
        TestPass onscreen(UseImage(outputId, ClearColour(0, 0, 1, 1)));
        (void)OwnGraph().AddPass(offscreen);
        (void)OwnGraph().AddPass(nothing);
        (void)OwnGraph().AddPass(onscreen);
        // Only cull is changed; every other setting keeps the graph's current value.
        FrameGraphDumpSettings settings = OwnGraph().GetDumpSettings();
        settings.cull = cull;
        OwnGraph().SetDumpSettings(settings);

        ASSERT_TRUE(OwnGraph().Compile());
        std::vector<const RenderPass*> kept;
        for(const FrameGraph::PassRecord& record : OwnGraph().GetPasses())
        {
            kept.push_back(std::get<PassInfoGfx>(record).pass);
        }
        // With culling, only the pass writing the output survives; without it, all three stay in
        // the order they were added.
        const std::vector<const RenderPass*> expected =
            cull ? std::vector<const RenderPass*>{&onscreen}
                 : std::vector<const RenderPass*>{&offscreen, &nothing, &onscreen};
        EXPECT_EQ(kept, expected);

        // Unculled, the graph image is made and rendered into and the pass without attachments is skipped.
        LogRecorder log;
        EXPECT_TRUE(OwnGraph().Execute());
        EXPECT_EQ(offscreen.renderCalls, cull ? 0 : 1);
        // The pass without attachments never renders. When it is kept, Execute skips it and logs a
        // warning instead.
        EXPECT_EQ(nothing.renderCalls, 0);
        EXPECT_EQ(onscreen.renderCalls, 1);
        const bool warned = std::any_of(log.GetLines().begin(), log.GetLines().end(),
                                        [](const LoggedLine& line)
                                        {
                                            return line == LoggedLine{"WARN", "Skipped render pass 'Test Pass', it "
                                                                              "declares no output attachment."};
                                        });
        // The warning appears exactly when that pass was kept, which is when culling is off.
        EXPECT_EQ(warned, !cull);
        FinishOwnFrame();
    }
}

// Each output carries the scale it was registered with. After Compile, a pass takes the scale of
// the first output among its attachments, in declaration order.
TEST_F(FrameGraphTest, APassTakesTheScaleOfTheFirstOutputItReaches)
{
    GfxOutputOffscreen& left = AddOutput(32, 32);
    GfxOutputOffscreen& right = AddOutput(32, 32);
    const FrameGraphImageID leftId = RegisterOutput(left, 1.5f);
    const FrameGraphImageID rightId = RegisterOutput(right, 2.0f);
    TestPass both(
        [&](PassBuilder& builder, FrameData& frameData)
        {
            // rightId is declared first, so this pass takes right's 2.0 even though left was
            // registered first.
            UseImage(rightId, std::nullopt)(builder, frameData);
            UseImage(leftId, std::nullopt)(builder, frameData);
        });
    TestPass leftOnly(UseImage(leftId, std::nullopt));
    (void)OwnGraph().AddPass(both);
    (void)OwnGraph().AddPass(leftOnly);

    ASSERT_TRUE(OwnGraph().Compile());

    // Scales are read after Compile, which is when the test expects them to be filled in.
    EXPECT_EQ(GetPassInfo(OwnGraph().GetPasses()[0]).scale, 2.0f);
    EXPECT_EQ(GetPassInfo(OwnGraph().GetPasses()[1]).scale, 1.5f);
}

// Every dump setting is moved away from its default. Frame end must then restore each field to the
// value of a default-constructed object.
TEST_F(FrameGraphTest, DumpSettingsAreBackToTheirDefaultsAfterTheFrame)
{
    GfxOutputOffscreen& output = AddOutput(16, 16);
    (void)RegisterOutput(output);
    TestPass pass;
    FrameGraphDumpSettings settings;
    // The frame is neither compiled nor executed here, so these paths are only stored and then
    // compared.
    settings.graphFile = String("/tmp/graph.svg");
    settings.openAfterDump = true;
    settings.dumpOption = false;
    settings.imageFolder = String("/tmp/orle-framegraph-test-images-that-never-exist/");
    // Both pass sets hold addresses of passes from this frame, and both must come back empty.
    settings.passesWithEarlyTransitions.insert(&pass);
    settings.passesRecordedSynchronously.insert(&pass);
    settings.cull = false;
    settings.recordAsynchronously = false;
    settings.timestamps = true;
    OwnGraph().SetDumpSettings(settings);

    FinishOwnFrame();

    const FrameGraphDumpSettings& reset = OwnGraph().GetDumpSettings();
    // The reference is a default-constructed object, so this test follows whatever the defaults
    // are.
    const FrameGraphDumpSettings defaults;
    EXPECT_EQ(reset.graphFile, defaults.graphFile);
    EXPECT_EQ(reset.openAfterDump, defaults.openAfterDump);
    EXPECT_EQ(reset.dumpOption, defaults.dumpOption);
    EXPECT_EQ(reset.imageFolder, defaults.imageFolder);
    EXPECT_TRUE(reset.passesWithEarlyTransitions.empty());
    EXPECT_TRUE(reset.passesRecordedSynchronously.empty());
    EXPECT_EQ(reset.cull, defaults.cull);
    EXPECT_EQ(reset.recordAsynchronously, defaults.recordAsynchronously);
    EXPECT_EQ(reset.timestamps, defaults.timestamps);
}

} // namespace
} // namespace orle::framegraph_test
