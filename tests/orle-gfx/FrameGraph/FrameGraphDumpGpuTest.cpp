/*
 * Checks the frame graph's dump on a GPU device: its GraphViz dot text, the drawing the external
 * dot program makes from it, and the per-layer image files written into an image folder (TIFF for
 * 8-bit colour, DDS for float and depth). Most tests fill the fixture's own graph with TestPasses,
 * set FrameGraphDumpSettings and call ExecuteOwnFrame, then read the files back from a
 * TemporaryFolder. Others prepare an image with SubmitAndWait and Transition, call
 * FrameGraphImageDump::DumpImage directly, and copy the image out to check the layout it was left
 * in. ImageDumpFailureTest makes command-buffer allocation fail through a VulkanShim.
 */
#include "FrameGraphGpuTestSupport.h"

#include "Core/File.h"
#include "Engine/TransferManager.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/FrameGraphImageDump.h"
#include "Support/VulkanShim.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanStagingBuffer.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include "../Core/FileTestSupport.h"
#include "DumpTestSupport.h"
#include "GoldenFiles.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;
using vulkan_test::VulkanShim;

// The stage used by default when a pass creates or uses a colour image.
constexpr vk::PipelineStageFlags2 kColourOutput = vk::PipelineStageFlagBits2::eColorAttachmentOutput;

// The pixels of a TIFF file of the image dump: they follow its 214 bytes of header, directory and bit counts.
constexpr size_t kTiffPixelOffset = 214;
// The floats of a DDS file follow "DDS ", its header and its extended header.
constexpr size_t kDdsPixelOffset = 148;
// Byte offset of the DXGI format code that ReadDDSFloats compares.
constexpr size_t kDdsFormatOffset = 128;

// Collects the names only, not paths, of the folder's direct entries; a set makes comparisons
// ignore order. directory_iterator throws when the folder does not exist.
[[nodiscard]] std::set<std::string> ListFolder(const std::string& folder)
{
    std::set<std::string> names;
    for(const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Reads four bytes at the offset in host byte order; the caller must keep offset plus 4 within the
// string. memcpy avoids an unaligned read.
[[nodiscard]] uint32_t ReadU32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// The floats of a DDS file, after checking its DXGI format code.
[[nodiscard]] std::vector<float> ReadDDSFloats(const std::string& path, uint32_t dxgiFormat)
{
    const std::string bytes = TemporaryFolder::ReadFile(path);
    // A file shorter than the header, or of another format, adds a failure and yields no floats,
    // so the caller's comparison fails as well.
    if(bytes.size() < kDdsPixelOffset || ReadU32(bytes, kDdsFormatOffset) != dxgiFormat)
    {
        ADD_FAILURE() << path << " is no DDS file of format " << dxgiFormat;
        return {};
    }
    // Bytes that do not fill a whole float are dropped. For example, an 8x8 RGBA float image gives
    // 1024 bytes, which is 256 floats.
    std::vector<float> floats((bytes.size() - kDdsPixelOffset) / sizeof(float));
    std::memcpy(floats.data(), bytes.data() + kDdsPixelOffset, floats.size() * sizeof(float));
    return floats;
}

// One element of a rendered SVG, found by the text of its group's title, and the onclick of the clickable outline
// the link step added (empty when there is none).
[[nodiscard]] std::string FindOnClick(const std::string& svgPath, const std::string& node)
{
    tinyxml2::XMLDocument document;
    if(document.LoadFile(svgPath.c_str()) != tinyxml2::XML_SUCCESS)
    {
        ADD_FAILURE() << svgPath << " cannot be parsed";
        return "";
    }
    // Expects an svg root whose first g child is the graph; each node is a g child of that, titled
    // with the node's name.
    const tinyxml2::XMLElement* graph = document.FirstChildElement("svg")->FirstChildElement("g");
    for(const tinyxml2::XMLElement* group = graph->FirstChildElement("g"); group != nullptr;
        group = group->NextSiblingElement("g"))
    {
        const tinyxml2::XMLElement* title = group->FirstChildElement("title");
        // Groups without a title text, or titled with another name, are passed over.
        if(title == nullptr || title->GetText() == nullptr || node != title->GetText())
        {
            continue;
        }
        const tinyxml2::XMLElement* inner = group->FirstChildElement("g");
        const tinyxml2::XMLElement* link = inner != nullptr ? inner->FirstChildElement("a") : nullptr;
        // When the node's content is wrapped in g then a, its polygons are searched inside the
        // link; otherwise in the group itself.
        for(const tinyxml2::XMLElement* polygon = (link != nullptr ? link : group)->FirstChildElement("polygon");
            polygon != nullptr; polygon = polygon->NextSiblingElement("polygon"))
        {
            // The first polygon that has an onclick wins; the node's other polygons are passed
            // over.
            if(polygon->Attribute("onclick") != nullptr)
            {
                return polygon->Attribute("onclick");
            }
        }
    }
    // No matching node, or no onclick in it, gives the empty string, which the tests expect for
    // unlinked nodes.
    return "";
}

class FrameGraphDumpGpuTest : public FrameGraphGpuTest
{
protected:
    // Compiles and executes the own graph's frame with these settings.
    bool ExecuteOwnFrame(const FrameGraphDumpSettings& settings)
    {
        // Settings go in before Compile, which reads them; for example, timestamps make it create
        // a query pool. Execute runs only when Compile succeeded.
        OwnGraph().SetDumpSettings(settings);
        return OwnGraph().Compile() && OwnGraph().Execute();
    }

    // A pass that clears a new graph image of `format` (also given the output, when there is one, so that the pass
    // is kept); the image's identifier is stored in `image`.
    static std::function<void(PassBuilder&, FrameData&)> CreateImage(const ImageFormat& format, vk::ClearValue clear,
                                                                     FrameGraphImageID& image, vk::ImageLayout layout,
                                                                     vk::PipelineStageFlags2 stage = kColourOutput)
    {
        // The image identifier is captured by reference and written only when the graph runs the
        // setup callback, so the caller's variable must outlive Compile. Format, clear, layout and
        // stage are copied.
        return [format, clear, &image, layout, stage](PassBuilder& builder, FrameData& /*frameData*/)
        {
            image = builder.CreateOutputImage(format, clear, stage, layout);
        };
    }

    // A frame of three passes, dumped into `folder` (graph.svg and the images): the first clears the output 0_1 to
    // red, the second clears a two-layer image 1_1 to blue, the third draws over the output.
    bool RunThreePassFrame(const TemporaryFolder& folder, GfxOutputOffscreen*& output)
    {
        // The output's address is handed back so callers can read the rendered pixels after the
        // frame.
        output = &AddOutput(64, 64);
        const FrameGraphImageID outputId = RegisterOutput(*output);
        // A 64x64 colour format turned into a 2D array of two layers, which the dump writes as
        // 1_1[0] and 1_1[1].
        ImageFormat layered = MakeColourFormat(64, 64);
        layered.type = ImageType::Type2DArray;
        layered.layers = 2;
        FrameGraphImageID layeredId;
        // The first pass clears the output; the third uses it with no clear and so loads the red.
        m_passes.push_back(std::make_unique<TestPass>(UseImage(outputId, ClearColour(1, 0, 0, 1))));
        m_passes.push_back(std::make_unique<TestPass>(
            CreateImage(layered, ClearColour(0, 0, 1, 1), layeredId, vk::ImageLayout::eColorAttachmentOptimal)));
        m_passes.push_back(std::make_unique<TestPass>(UseImage(outputId, std::nullopt)));
        for(const std::unique_ptr<TestPass>& pass : m_passes)
        {
            (void)OwnGraph().AddPass(*pass);
        }
        FrameGraphDumpSettings settings;
        // The drawing goes into the same folder as the image files, so its nodes can link to them
        // by name.
        settings.graphFile = String(folder / "graph.svg");
        settings.imageFolder = String(folder.GetPath());
        // With culling off, the second pass is kept although no later pass reads its image.
        settings.cull = false;
        return ExecuteOwnFrame(settings);
    }

    // Records commands into a command buffer of the own graph's frame context, submits it on the graphics queue and
    // waits for it.
    void SubmitAndWait(const std::function<void(VkCommandBuffer)>& record)
    {
        // Taken from the transient allocator of the own graph's frame context.
        VulkanCommandBuffer* commandBuffer =
            OwnGraph().GetFrameContext().GetTransientAllocator().AllocateGraphicsCommandBuffer();
        ASSERT_NE(commandBuffer, nullptr);
        // An ASSERT in a void helper returns only from the helper; the calling test goes on after
        // it.
        ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
        record(commandBuffer->GetHandle());
        ASSERT_TRUE(commandBuffer->End());
        // A fresh fence per call; waiting on it means the recorded commands have completed when
        // the helper returns.
        std::unique_ptr<VulkanFence> fence = VulkanFence::Create(*Engine().GetDevice());
        ASSERT_NE(fence, nullptr);
        VulkanSubmitInfo submitInfo(commandBuffer);
        submitInfo.fence = fence.get();
        // Submitted on queue 0 of the graphics family.
        ASSERT_TRUE(Engine().GetDevice()->GetGraphicsQueueFamily()->GetQueue(0).Submit(std::move(submitInfo)));
        ASSERT_TRUE(fence->Wait());
    }

    // A barrier of the whole colour image between two layouts, waiting for and made visible to everything.
    void Transition(VkCommandBuffer commandBuffer, const VulkanImage& image, vk::ImageLayout from,
                    vk::ImageLayout to) const
    {
        // Waits for all commands and memory writes before it and covers all reads and writes after
        // it, so any pair of layouts can be used without choosing stages.
        const VkImageMemoryBarrier2 barrier{
            .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
            .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
            .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
            .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
            .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
            .oldLayout = VkImageLayout(from),
            .newLayout = VkImageLayout(to),
            .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
            .image = image.GetImage(),
            .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS},
        };
        const VkDependencyInfo dependency{
            .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
            .imageMemoryBarrierCount = 1,
            .pImageMemoryBarriers = &barrier,
        };
        // The synchronization2 barrier is called through the device's dispatch table.
        Engine().GetDevice()->GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer, &dependency);
    }

    // Passes of RunThreePassFrame; the graph holds references to them, so they must outlive the
    // frame.
    std::vector<std::unique_ptr<TestPass>> m_passes;
};

// --- The dot text ------------------------------------------------------------------------------------------------

TEST_F(FrameGraphDumpGpuTest, TheDotTextOfATwoPassFrameMatchesItsGoldenFile)
{
    struct Case
    {
        bool tooltips;
        const char* golden;
    };
    // Tooltips on and off each give a dot text compared byte for byte with its golden file.
    for(const Case& test : {Case{true, "GraphDumpTooltips.dot"}, Case{false, "GraphDumpLabels.dot"}})
    {
        SCOPED_TRACE(test.golden);
        TemporaryFolder folder;
        // The output 0_1; the first pass makes the image 1_1 and clears both, the second draws over both.
        const FrameGraphImageID output = RegisterOutput(AddOutput(64, 64));
        // Written during the first pass's setup and read by the second's, so the first pass must
        // be set up first.
        FrameGraphImageID scratch;
        TestPass first(
            [&scratch, output](PassBuilder& builder, FrameData& /*frameData*/)
            {
                scratch = builder.CreateOutputImage(MakeColourFormat(64, 64), ClearColour(0, 0, 0, 1), kColourOutput,
                                                    vk::ImageLayout::eColorAttachmentOptimal);
                (void)builder.UseOutputImage(output, ClearColour(1, 0, 0, 1), kColourOutput);
            });
        TestPass second(
            [&scratch, output](PassBuilder& builder, FrameData& /*frameData*/)
            {
                (void)builder.UseOutputImage(output, std::nullopt, kColourOutput);
                (void)builder.UseOutputImage(scratch, std::nullopt, kColourOutput);
            });
        (void)OwnGraph().AddPass(first);
        (void)OwnGraph().AddPass(second);
        FrameGraphDumpSettings settings;
        settings.graphFile = String(folder / "graph.dot");
        // True gives the tooltip form and false the label form, as the cases pair them with their
        // golden files.
        settings.dumpOption = test.tooltips;

        ASSERT_TRUE(ExecuteOwnFrame(settings));

        EXPECT_EQ(TemporaryFolder::ReadFile(folder / "graph.dot"), ReadGoldenFile(test.golden));
        // Finishing the frame lets the next case fill the own graph afresh.
        FinishOwnFrame();
    }
}

TEST_F(FrameGraphDumpGpuTest, AnImageTheGraphDoesNotKnowIsDrawnOnceAsARedNodeReadByEachPass)
{
    TemporaryFolder folder;
    // A 16x16 RGBA8 texture of bytes 0x80, uploaded through the transfer manager and waited for.
    const std::vector<uint8_t> texels(16 * 16 * 4, 0x80);
    const ImageHandle texture = Engine().GetTransferManager()->FinishImageTransfer(
        Engine().GetTransferManager()->StartImageTransfer(texels.data(), texels.size(), MakeColourFormat(16, 16)));
    ASSERT_TRUE(texture.IsValid());
    const FrameGraphImageID output = RegisterOutput(AddOutput(64, 64));
    // Both passes clear the output and reference the texture, which the graph knows only as a
    // handle, not as one of its images.
    const auto readTexture = [output, &texture](PassBuilder& builder, FrameData& frameData)
    {
        UseImage(output, ClearColour(0, 0, 0, 1))(builder, frameData);
        builder.GetPassInfo().referencedHandles.AddImage(texture);
    };
    TestPass first(readTexture);
    TestPass second(readTexture);
    (void)OwnGraph().AddPass(first);
    (void)OwnGraph().AddPass(second);
    FrameGraphDumpSettings settings;
    settings.graphFile = String(folder / "graph.dot");

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    const std::string dot = TemporaryFolder::ReadFile(folder / "graph.dot");
    // The texture's node is named by the handle's ID in quotes.
    const std::string name = "\"" + std::to_string(texture.GetID()) + "\"";
    const std::string node = name + " [ label=\"16x16x1\" tooltip=\"Format: 2D:16x16x1 [ 1 ] @ R8G8B8A8Unorm\" "
                                    "shape=\"polygon\" style=\"filled\" fillcolor=\"#FF0000\" ]\n";
    const std::string read = " [tooltip=\"Read in Stages: Unknown\\nRequired Layout: Unknown\"]\n";
    const size_t nodeAt = dot.find(node);
    ASSERT_NE(nodeAt, std::string::npos) << dot;
    // Searching again after the first match must find no second copy.
    EXPECT_EQ(dot.find(node, nodeAt + 1), std::string::npos) << "drawn twice";
    // Each read edge comes before the pass's write edges.
    const size_t firstRead = dot.find(name + " -> 0" + read);
    const size_t secondRead = dot.find(name + " -> 1" + read);
    // The expected order is the node, then pass 0's read, pass 0's write to 0_1, pass 1's read and
    // pass 1's write.
    EXPECT_LT(nodeAt, firstRead);
    EXPECT_LT(firstRead, dot.find("0 -> \"0_1\""));
    EXPECT_LT(dot.find("0 -> \"0_1\""), secondRead);
    EXPECT_LT(secondRead, dot.find("1 -> \"0_1\""));
}

TEST_F(FrameGraphDumpGpuTest, ATimedFrameWithAGraphFileWaitsForItsFenceBeforeTheDump)
{
    TemporaryFolder folder;
    GfxOutputOffscreen& output = AddOutput(32, 32);
    TestPass pass(UseImage(RegisterOutput(output), ClearColour(1, 1, 1, 1)));
    (void)OwnGraph().AddPass(pass);
    FrameGraphDumpSettings settings;
    settings.timestamps = true;
    settings.graphFile = String(folder / "graph.dot");

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    // The fence was waited for and is gone; the timings stay readable until the end of the frame.
    EXPECT_FALSE(OwnGraph().HasFence());
    EXPECT_EQ(OwnGraph().GetPassTimings().size(), 1u);
}

TEST_F(FrameGraphDumpGpuTest, ATimedFrameShowsEachPassTimes)
{
    TemporaryFolder folder;
    const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
    TestPass first(UseImage(output, ClearColour(1, 1, 1, 1)));
    TestPass second(UseImage(output, std::nullopt));
    (void)OwnGraph().AddPass(first);
    (void)OwnGraph().AddPass(second);
    FrameGraphDumpSettings settings;
    settings.graphFile = String(folder / "graph.dot");
    settings.timestamps = true;
    // Tooltips are off, so the timing figures appear as label lines after the node's line.
    settings.dumpOption = false;

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    const std::vector<PassTiming> timings = OwnGraph().GetPassTimings();
    ASSERT_EQ(timings.size(), 2u);
    const std::string dot = TemporaryFolder::ReadFile(folder / "graph.dot");
    for(size_t pass = 0; pass < timings.size(); ++pass)
    {
        SCOPED_TRACE(pass);
        // The node's line, then its timing lines (the label goes on over them with tooltips off).
        const size_t node = dot.find("\n" + std::to_string(pass) + " [ shape=\"invhouse\"");
        ASSERT_NE(node, std::string::npos) << dot;
        // The first CPU line after this pass's node belongs to it.
        const size_t figures = dot.find("\nCPU: ", node + 1);
        ASSERT_NE(figures, std::string::npos) << dot;
        double setup = -1.0;
        double cpu = -1.0;
        double gpu = -1.0;
        // Setup time in microseconds, CPU time in milliseconds and GPU time in microseconds; all
        // three must parse.
        ASSERT_EQ(std::sscanf(dot.c_str() + figures, "\nCPU: %lfuS + %lfmS\nGPU: %lfuS", &setup, &cpu, &gpu), 3);
        // Printed with one decimal from a 32-bit float: within half a unit of the last place, and the float's own
        // rounding (a few parts in 2^24) of larger times.
        EXPECT_NEAR(setup, double(timings[pass].setupTime) / 1e3, 0.05 + setup * 4e-7);
        EXPECT_NEAR(cpu, double(timings[pass].cpuTime) / 1e6, 0.05 + cpu * 4e-7);
        EXPECT_NEAR(gpu, double(timings[pass].gpuTime) / 1e3, 0.05 + gpu * 4e-7);
    }
}

// --- Rendering with GraphViz ------------------------------------------------------------------------------------

TEST_F(FrameGraphDumpGpuTest, TheDrawingReplacesTheDotFileAlsoInAFolderWithQuotesDollarsAndBlanks)
{
    // Without dot installed, the test is skipped rather than failed.
    if(!IsProgramOnPath("dot"))
    {
        GTEST_SKIP() << "GraphViz's \"dot\" is not installed (tools/install-deps.sh installs it)";
    }
    // The second folder's name holds a quote, dollar signs, backquotes and blanks. The expected
    // outcome is the same as for the plain name, so the path must reach dot unchanged.
    for(const char* subfolder : {"plain/", "it's $HOME `id` and a blank/"})
    {
        SCOPED_TRACE(subfolder);
        TemporaryFolder folder;
        // The trailing slash stays, so graph.svg is appended to it directly.
        const std::string dumpFolder = folder / subfolder;
        const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
        TestPass pass(UseImage(output, ClearColour(1, 1, 1, 1)));
        (void)OwnGraph().AddPass(pass);
        FrameGraphDumpSettings settings;
        settings.graphFile = String(dumpFolder + "graph.svg");

        ASSERT_TRUE(ExecuteOwnFrame(settings));

        // Only graph.svg remains: the dot text written first was replaced by the drawing.
        EXPECT_EQ(ListFolder(dumpFolder), std::set<std::string>{"graph.svg"});
        const std::string svg = TemporaryFolder::ReadFile(dumpFolder + "graph.svg");
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        // The output's node is drawn with 0_1 as its title.
        EXPECT_NE(svg.find("<title>0_1</title>"), std::string::npos);
        FinishOwnFrame();
    }
}

TEST_F(FrameGraphDumpGpuTest, APngDrawingIsWrittenAsAPicture)
{
    if(!IsProgramOnPath("dot"))
    {
        GTEST_SKIP() << "GraphViz's \"dot\" is not installed (tools/install-deps.sh installs it)";
    }
    TemporaryFolder folder;
    const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
    TestPass first(UseImage(output, ClearColour(1, 1, 1, 1)));
    TestPass second(UseImage(output, std::nullopt));
    (void)OwnGraph().AddPass(first);
    (void)OwnGraph().AddPass(second);
    FrameGraphDumpSettings settings;
    settings.graphFile = String(folder / "graph.png");
    settings.dumpOption = false;

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    EXPECT_EQ(ListFolder(folder.GetPath()), std::set<std::string>{"graph.png"});
    // The first eight bytes must be the PNG file signature.
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "graph.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(FrameGraphDumpGpuTest, AGraphFileGraphVizCannotWriteKeepsTheDotText)
{
    TemporaryFolder folder;
    const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
    TestPass pass(UseImage(output, ClearColour(1, 1, 1, 1)));
    (void)OwnGraph().AddPass(pass);
    FrameGraphDumpSettings settings;
    // dot cannot render this extension, so the dot text is kept as graph.dot and the error names
    // the extension.
    settings.graphFile = String(folder / "graph.s-vg");
    LogRecorder log;

    // A failed drawing does not fail the frame.
    ASSERT_TRUE(ExecuteOwnFrame(settings));

    EXPECT_EQ(ListFolder(folder.GetPath()), std::set<std::string>{"graph.dot"});
    EXPECT_TRUE(std::any_of(log.GetLines().begin(), log.GetLines().end(),
                            [](const LoggedLine& line) {
                                return line.level == "ERRR" &&
                                       line.text.find("its extension 's-vg'") != std::string::npos;
                            }));
}

TEST_F(FrameGraphDumpGpuTest, ADumpThatCannotBeWrittenIsReportedAndTheFrameGoesOn)
{
    TemporaryFolder folder;
    // A file where the dump's folder would have to be.
    folder.WriteFile("blocked", "not a folder");
    const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
    TestPass pass(UseImage(output, ClearColour(1, 1, 1, 1)));
    (void)OwnGraph().AddPass(pass);
    FrameGraphDumpSettings settings;
    settings.graphFile = String(folder / "blocked/graph.svg");
    LogRecorder log;

    // The failed dump is logged, but the frame still returns true.
    EXPECT_TRUE(ExecuteOwnFrame(settings));

    EXPECT_TRUE(std::any_of(log.GetLines().begin(), log.GetLines().end(),
                            [&folder](const LoggedLine& line)
                            {
                                // The error names the .dot path, which is written before any
                                // drawing.
                                return line == LoggedLine{"ERRR", "orle::FrameGraphDump::WriteGraphViz: Cannot create "
                                                                  "the frame-graph dump '" +
                                                                      folder / "blocked/graph.dot" + "'."};
                            }));
    // Nothing was created in or beside the blocking file.
    EXPECT_EQ(ListFolder(folder.GetPath()), std::set<std::string>{"blocked"});
}

// --- Image dumps ------------------------------------------------------------------------------------------------

TEST_F(FrameGraphDumpGpuTest, EveryLayerOfEveryImageAPassWroteBecomesATiffFile)
{
    TemporaryFolder folder;
    // A file left from an earlier frame; it is absent from the listing below.
    folder.WriteFile("0_1[7].tiff", "a file of an earlier frame");
    GfxOutputOffscreen* output = nullptr;

    ASSERT_TRUE(RunThreePassFrame(folder, output));

    EXPECT_EQ(ListFolder(folder.GetPath()),
              (std::set<std::string>{"graph.svg", "0_1[0].tiff", "1_1[0].tiff", "1_1[1].tiff"}));
    struct Case
    {
        const char* file;
        uint32_t firstPixel;
    };
    // tiffinfo is optional: without it, only the bytes are checked.
    const bool hasTiffinfo = IsProgramOnPath("tiffinfo");
    if(!hasTiffinfo)
    {
        std::cout << "tiffinfo is not installed (tools/install-deps.sh installs it); the files are not checked by it\n";
    }
    for(const Case& test : {Case{"0_1[0].tiff", OffscreenReadBack::PackRGBA8(255, 0, 0, 255)},
                            Case{"1_1[0].tiff", OffscreenReadBack::PackRGBA8(0, 0, 255, 255)},
                            Case{"1_1[1].tiff", OffscreenReadBack::PackRGBA8(0, 0, 255, 255)}})
    {
        SCOPED_TRACE(test.file);
        const std::string bytes = TemporaryFolder::ReadFile(folder / test.file);
        // Larger than the 214-byte header plus 64x64 pixels of four bytes, which is 16384 bytes.
        ASSERT_GT(bytes.size(), kTiffPixelOffset + 64 * 64 * 4);
        EXPECT_EQ(ReadU32(bytes, kTiffPixelOffset), test.firstPixel);
        // The last pixel, at 214 + 4095 * 4, must match the first, as a uniform clear leaves it.
        EXPECT_EQ(ReadU32(bytes, kTiffPixelOffset + (64 * 64 - 1) * 4), test.firstPixel);
        if(hasTiffinfo)
        {
            const std::string report = folder / "tiffinfo.txt";
            // tiffinfo's standard output goes into the report file; exit code 0 is expected.
            EXPECT_EQ(RunProgram({"tiffinfo", folder / test.file}, report), 0);
            const std::string text = TemporaryFolder::ReadFile(report);
            EXPECT_NE(text.find("Image Width: 64 Image Length: 64"), std::string::npos) << text;
            EXPECT_NE(text.find("Bits/Sample: 8"), std::string::npos) << text;
            EXPECT_NE(text.find("Samples/Pixel: 4"), std::string::npos) << text;
        }
    }
}

TEST_F(FrameGraphDumpGpuTest, TheDrawingBesideTheImagesOpensThemWhenANodeIsClicked)
{
    if(!IsProgramOnPath("dot"))
    {
        GTEST_SKIP() << "GraphViz's \"dot\" is not installed (tools/install-deps.sh installs it)";
    }
    TemporaryFolder folder;
    GfxOutputOffscreen* output = nullptr;

    ASSERT_TRUE(RunThreePassFrame(folder, output));

    const std::string svg = folder / "graph.svg";
    // The single-layer output opens its file in the same window, the two-layer image opens each
    // layer in a popup, and a pass node gets no link.
    EXPECT_EQ(FindOnClick(svg, "0_1"), "window.open('0_1[0].tiff','_self');");
    EXPECT_EQ(FindOnClick(svg, "1_1"),
              "window.open('1_1[0].tiff', '_blank', 'Popup1_1[0].tiff, scrollbars=1, width=1280, height=720');"
              "window.open('1_1[1].tiff', '_blank', 'Popup1_1[1].tiff, scrollbars=1, width=1280, height=720');");
    EXPECT_EQ(FindOnClick(svg, "0"), "");
}

TEST_F(FrameGraphDumpGpuTest, ADumpedFrameStillRendersItsOutput)
{
    TemporaryFolder folder;
    GfxOutputOffscreen* output = nullptr;

    ASSERT_TRUE(RunThreePassFrame(folder, output));
    // The frame is finished and the output presented before its pixels are read back.
    FinishOwnFrame();
    output->Present(true);

    // The third pass loaded what the first cleared: the dump after the first left the output in the layout the
    // third expects (the validation layer checks every layout), with its contents.
    const std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(*output);
    ASSERT_TRUE(pixels.has_value());
    // Both corners keep the red of the first pass.
    EXPECT_EQ(OffscreenReadBack::PixelAt(*pixels, 64, 0, 0), OffscreenReadBack::PackRGBA8(255, 0, 0, 255));
    EXPECT_EQ(OffscreenReadBack::PixelAt(*pixels, 64, 63, 63), OffscreenReadBack::PackRGBA8(255, 0, 0, 255));
}

TEST_F(FrameGraphDumpGpuTest, ABgraOutputShowsItsTrueColoursInItsTiffFile)
{
    TemporaryFolder folder;
    // A BGRA8 offscreen output made by hand and kept in m_outputs with those that AddOutput makes.
    GfxOutputCreateInfoOffscreen createInfo(GfxOutputTypeID{1, 1}, *Engine().GetImageManager());
    createInfo.width = 8;
    createInfo.height = 8;
    createInfo.format = vk::Format::eB8G8R8A8Unorm;
    m_outputs.push_back(GfxOutputOffscreen::Create(*Engine().GetDevice(), *Engine().GetImageManager(), createInfo));
    ASSERT_NE(m_outputs.back(), nullptr);
    TestPass pass(UseImage(RegisterOutput(*m_outputs.back()), ClearColour(1.0f, 0.2f, 0.0f, 1.0f)));
    (void)OwnGraph().AddPass(pass);
    FrameGraphDumpSettings settings;
    settings.imageFolder = String(folder.GetPath());

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    // 0.2 of 255 rounds to 51; red comes first in the file whatever the image's order.
    const std::string bytes = TemporaryFolder::ReadFile(folder / "0_1[0].tiff");
    ASSERT_GT(bytes.size(), kTiffPixelOffset + 4);
    EXPECT_EQ(ReadU32(bytes, kTiffPixelOffset), OffscreenReadBack::PackRGBA8(255, 51, 0, 255));
}

TEST_F(FrameGraphDumpGpuTest, FloatAndDepthImagesBecomeDDSFilesWithTheirValues)
{
    struct Case
    {
        const char* name;
        vk::Format format;
        vk::ClearValue clear;
        vk::ImageLayout layout;
        vk::PipelineStageFlags2 stage;
        // The format code the DDS header must hold.
        uint32_t dxgiFormat;
        // One texel's values; the expected file repeats them for every texel.
        std::vector<float> texel;
    };
    const std::vector<Case> cases = {
        // Each value is exact in half precision.
        {"half-float RGBA",
         vk::Format::eR16G16B16A16Sfloat,
         ClearColour(0.25f, -2.0f, 1024.0f, 0.5f),
         vk::ImageLayout::eColorAttachmentOptimal,
         kColourOutput,
         2,
         {0.25f, -2.0f, 1024.0f, 0.5f}},
        {"float RGBA",
         vk::Format::eR32G32B32A32Sfloat,
         ClearColour(0.1f, 0.2f, -0.3f, 1.0f),
         vk::ImageLayout::eColorAttachmentOptimal,
         kColourOutput,
         2,
         {0.1f, 0.2f, -0.3f, 1.0f}},
        {"depth",
         vk::Format::eD32Sfloat,
         vk::ClearValue(vk::ClearDepthStencilValue(0.75f, 0)),
         vk::ImageLayout::eDepthStencilAttachmentOptimal,
         vk::PipelineStageFlagBits2::eLateFragmentTests,
         40,
         {0.75f}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        TemporaryFolder folder;
        const FrameGraphImageID output = RegisterOutput(AddOutput(8, 8));
        FrameGraphImageID image;
        // The image shares the pass of the output, whose dump comes after it; a second pass loads both again.
        TestPass first(
            [&](PassBuilder& builder, FrameData& frameData)
            {
                UseImage(output, ClearColour(0, 1, 0, 1))(builder, frameData);
                CreateImage(MakeColourFormat(8, 8, test.format), test.clear, image, test.layout, test.stage)(builder,
                                                                                                             frameData);
            });
        TestPass second(
            [&](PassBuilder& builder, FrameData& frameData)
            {
                UseImage(output, std::nullopt)(builder, frameData);
                // Only a colour image is used again by the second pass; the depth image is used by
                // the first pass alone.
                if(test.layout == vk::ImageLayout::eColorAttachmentOptimal)
                {
                    UseImage(image, std::nullopt)(builder, frameData);
                }
            });
        (void)OwnGraph().AddPass(first);
        (void)OwnGraph().AddPass(second);
        FrameGraphDumpSettings settings;
        settings.imageFolder = String(folder.GetPath());

        ASSERT_TRUE(ExecuteOwnFrame(settings));

        std::vector<float> expected;
        // 8x8 is 64 texels: 256 floats for RGBA and 64 for depth.
        for(size_t texel = 0; texel < 8 * 8; ++texel)
        {
            expected.insert(expected.end(), test.texel.begin(), test.texel.end());
        }
        // The created image is the graph's image 1_1; its single layer is file [0].
        EXPECT_EQ(ReadDDSFloats(folder / "1_1[0].dds", test.dxgiFormat), expected);
        FinishOwnFrame();
    }
}

TEST_F(FrameGraphDumpGpuTest, AnImageOfAFormatTheDumpCannotWriteIsReportedAndSkipped)
{
    TemporaryFolder folder;
    const FrameGraphImageID output = RegisterOutput(AddOutput(16, 16));
    FrameGraphImageID image;
    TestPass pass(
        [&](PassBuilder& builder, FrameData& frameData)
        {
            UseImage(output, ClearColour(0, 1, 0, 1))(builder, frameData);
            // An R16Sfloat image, whose format the dump reports as unsupported.
            CreateImage(MakeColourFormat(16, 16, vk::Format::eR16Sfloat), ClearColour(1, 0, 0, 0), image,
                        vk::ImageLayout::eColorAttachmentOptimal)(builder, frameData);
        });
    (void)OwnGraph().AddPass(pass);
    FrameGraphDumpSettings settings;
    settings.imageFolder = String(folder.GetPath());
    LogRecorder log;

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    // Exactly one log line: the output's own dump goes on without error.
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{
                  {"ERRR", "Failed dumping image. Format '2D:16x16x1 [ 1 ] @ R16Sfloat' is not supported."}}));
    // Only the output's file is written; the unsupported image leaves none.
    EXPECT_EQ(ListFolder(folder.GetPath()), std::set<std::string>{"0_1[0].tiff"});
}

TEST_F(FrameGraphDumpGpuTest, AnImageAPassReadsIsDumpedUnderItsHandleId)
{
    TemporaryFolder folder;
    std::vector<uint8_t> texels;
    for(size_t texel = 0; texel < 4 * 4; ++texel)
    {
        // Every texel holds the bytes 10, 20, 30 and 40, so the file's pixels can be compared byte
        // for byte.
        texels.insert(texels.end(), {10, 20, 30, 40});
    }
    const ImageHandle texture = Engine().GetTransferManager()->FinishImageTransfer(
        Engine().GetTransferManager()->StartImageTransfer(texels.data(), texels.size(), MakeColourFormat(4, 4)));
    ASSERT_TRUE(texture.IsValid());
    const FrameGraphImageID output = RegisterOutput(AddOutput(4, 4));
    TestPass pass(
        [&](PassBuilder& builder, FrameData& frameData)
        {
            UseImage(output, ClearColour(0, 0, 0, 1))(builder, frameData);
            builder.GetPassInfo().referencedHandles.AddImage(texture);
        });
    (void)OwnGraph().AddPass(pass);
    FrameGraphDumpSettings settings;
    settings.imageFolder = String(folder.GetPath());

    ASSERT_TRUE(ExecuteOwnFrame(settings));

    // The file is named by the handle's ID, as the texture is no graph image.
    const std::string file = std::to_string(texture.GetID()) + "[0].tiff";
    EXPECT_EQ(ListFolder(folder.GetPath()), (std::set<std::string>{file, "0_1[0].tiff"}));
    const std::string bytes = TemporaryFolder::ReadFile(folder / file);
    ASSERT_EQ(bytes.size(), 268u + texels.size());
    // The uploaded bytes appear unchanged after the 214-byte header.
    EXPECT_EQ(bytes.substr(kTiffPixelOffset, texels.size()), std::string(texels.begin(), texels.end()));
}

TEST_F(FrameGraphDumpGpuTest, AnImageLeavesTheDumpInTheLayoutItCameIn)
{
    const ImageHandle handle = Engine().GetImageManager()->CreateImage(MakeColourFormat(8, 8));
    const VulkanImage& image = *Engine().GetImageManager()->GetImage(handle);
    const vk::ClearColorValue colour(std::array<float, 4>{1.0f, 0.0f, 1.0f, 1.0f});
    std::unique_ptr<VulkanStagingBuffer> readBack =
        VulkanStagingBuffer::Create(*Engine().GetDevice(), 8 * 8 * 4, VulkanStagingBuffer::Mode::ReadBack);
    ASSERT_NE(readBack, nullptr);
    // The layout the image is in when each case begins: undefined at first, then the
    // transfer-source layout left by the previous case's copy.
    vk::ImageLayout current = vk::ImageLayout::eUndefined;
    for(const vk::ImageLayout layout :
        {vk::ImageLayout::eShaderReadOnlyOptimal, vk::ImageLayout::eColorAttachmentOptimal, vk::ImageLayout::eGeneral})
    {
        SCOPED_TRACE(vk::to_string(layout));
        TemporaryFolder folder;
        SubmitAndWait(
            [&](VkCommandBuffer commandBuffer)
            {
                // The image is cleared to magenta in the transfer-destination layout, then moved
                // to the case's layout, which DumpImage is told.
                Transition(commandBuffer, image, current, vk::ImageLayout::eTransferDstOptimal);
                const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
                Engine().GetDevice()->GetDispatch().vkCmdClearColorImage(
                    commandBuffer, image.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    reinterpret_cast<const VkClearColorValue*>(&colour), 1, &range);
                Transition(commandBuffer, image, vk::ImageLayout::eTransferDstOptimal, layout);
            });

        // DumpImage gets the layout the image is really in and must leave the image in that
        // layout.
        EXPECT_TRUE(FrameGraphImageDump(OwnGraph()).DumpImage("dumped", image, layout, File(folder.GetPath())));

        // A barrier from the layout the image should be in, checked by the validation layer, then its contents.
        SubmitAndWait(
            [&](VkCommandBuffer commandBuffer)
            {
                Transition(commandBuffer, image, layout, vk::ImageLayout::eTransferSrcOptimal);
                const VkBufferImageCopy region = VulkanCommandBuffer::MakeCopyRegion(image, 0, 0, 0, 0);
                Engine().GetDevice()->GetDispatch().vkCmdCopyImageToBuffer(commandBuffer, image.GetImage(),
                                                                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                                           readBack->GetBuffer(), 1, &region);
            });
        // The copy left the image in the transfer-source layout, where the next case starts.
        current = vk::ImageLayout::eTransferSrcOptimal;
        // Invalidate makes the device's writes visible through the mapped pointer.
        ASSERT_TRUE(readBack->Invalidate(0, VK_WHOLE_SIZE));
        const uint32_t magenta = OffscreenReadBack::PackRGBA8(255, 0, 255, 255);
        uint32_t pixel = 0;
        std::memcpy(&pixel, readBack->GetMappedData(), sizeof(pixel));
        EXPECT_EQ(pixel, magenta);
        // The dumped file's first pixel is magenta as well.
        EXPECT_EQ(ReadU32(TemporaryFolder::ReadFile(folder / "dumped[0].tiff"), kTiffPixelOffset), magenta);
    }
}

TEST_F(FrameGraphDumpGpuTest, AnImageInAnotherLayoutIsNotTouched)
{
    TemporaryFolder folder;
    const ImageHandle handle = Engine().GetImageManager()->CreateImage(MakeColourFormat(8, 8));
    LogRecorder log;

    // The transfer-destination layout is one the dump rejects.
    EXPECT_FALSE(FrameGraphImageDump(OwnGraph())
                     .DumpImage("dumped", *Engine().GetImageManager()->GetImage(handle),
                                vk::ImageLayout::eTransferDstOptimal, File(folder / "images/")));

    EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{
                                  {"ERRR", "Failed dumping image. Layout 'TransferDstOptimal' is not supported."}}));
    // The image is rejected before anything is made: the images/ folder was not created.
    EXPECT_FALSE(File(folder / "images/").Exists());
}

// --- Failures through the Vulkan shim ----------------------------------------------------------------------------

std::atomic<int> g_allocationFailures{0};

// Fails command-buffer allocation with out-of-device-memory while the countdown is positive, then
// forwards to the next implementation.
VKAPI_ATTR VkResult VKAPI_CALL FailingAllocateCommandBuffers(VkDevice device, const VkCommandBufferAllocateInfo* info,
                                                             VkCommandBuffer* commandBuffers)
{
    if(g_allocationFailures.load() > 0)
    {
        --g_allocationFailures;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkAllocateCommandBuffers>("vkAllocateCommandBuffers")(device, info,
                                                                                                commandBuffers);
}

class ImageDumpFailureTest : public FrameGraphDumpGpuTest
{
protected:
    void SetUp() override
    {
        // Cleared first so a count left by an earlier test cannot fail this engine's allocations.
        g_allocationFailures = 0;
        m_shim = std::make_unique<VulkanShim>();
        m_shim->Override("vkAllocateCommandBuffers",
                         reinterpret_cast<PFN_vkVoidFunction>(&FailingAllocateCommandBuffers));
        engine_test::TestEngineOptions options;
        options.shim = m_shim.get();
        CreateEngine(options);
    }

    void TearDown() override
    {
        // The base tear-down runs while the shim still exists, since the engine was created over
        // it.
        FrameGraphDumpGpuTest::TearDown();
        m_shim.reset();
    }

    std::unique_ptr<VulkanShim> m_shim;
};

TEST_F(ImageDumpFailureTest, WithoutACommandBufferForTheCopyTheDumpFails)
{
    TemporaryFolder folder;
    const ImageHandle handle = Engine().GetImageManager()->CreateImage(MakeColourFormat(8, 8));
    // The transient allocator tries once more after reclaiming memory.
    g_allocationFailures = 2;
    LogRecorder log;

    EXPECT_FALSE(FrameGraphImageDump(OwnGraph())
                     .DumpImage("dumped", *Engine().GetImageManager()->GetImage(handle),
                                vk::ImageLayout::eColorAttachmentOptimal, File(folder.GetPath())));

    EXPECT_TRUE(std::find(log.GetLines().begin(), log.GetLines().end(),
                          LoggedLine{"ERRR", "Failed dumping image. No command buffer is available for the copy."}) !=
                log.GetLines().end());
    // No file is written when the copy cannot be recorded.
    EXPECT_TRUE(ListFolder(folder.GetPath()).empty());
}

} // namespace
} // namespace orle::framegraph_test
