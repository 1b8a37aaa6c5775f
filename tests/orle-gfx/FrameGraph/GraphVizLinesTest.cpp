/*
 * Checks the exact GraphViz text that the line writers produce for image nodes, pass nodes, read
 * edges and write edges. Each case runs one writer into an in-memory textual stream and compares
 * the whole string. Image nodes drop an empty label or tooltip. Pass nodes append CPU, GPU and
 * UI-scale figures to either the tooltip or the label, depending on their last flag. Edges name
 * their stages and required layout, shown either as a tooltip or as a label.
 */
#include "FrameGraph/GraphVizLines.h"

#include "Core/OutputStreamMemory.h"
#include "Core/TextualOutputStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

// What a writer puts into a textual stream.
std::string Written(const std::function<void(TextualOutputStream&)>& write)
{
    // Collects the bytes, which outlive the stream so that they can be read after it is gone.
    OutputStreamMemory memory;
    {
        // The stream is confined to this block so that it is destroyed before the bytes are copied
        // out below.
        TextualOutputStream stream(memory);
        write(stream);
    }
    // The raw bytes become a std::string, so a mismatch prints as readable text in the test
    // output.
    return std::string(memory.GetBytes().begin(), memory.GetBytes().end());
}

constexpr VkPipelineStageFlags2 kColourOutput = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
// Two bits at once, which the edge text lists inside braces separated by " | ".
constexpr VkPipelineStageFlags2 kFragmentTests =
    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;

// Four cases: both label and tooltip present, an empty tooltip, an empty label, and both empty. An
// empty string removes its attribute entirely instead of writing it as an empty quoted value.
// Shape, style and fill colour are written in every case.
TEST(GraphVizLinesTest, AnImageNodeLeavesOutAnEmptyLabelOrTooltip)
{
    struct Case
    {
        const char* label;
        const char* tooltip;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"64x64x1", "Format: 2D",
         "\"3_1\" [ label=\"64x64x1\" tooltip=\"Format: 2D\" shape=\"polygon\" "
         "style=\"filled\" fillcolor=\"#FFBF00\" ]\n"},
        {"Format: 2D", "",
         "\"3_1\" [ label=\"Format: 2D\" shape=\"polygon\" style=\"filled\" fillcolor=\"#FFBF00\" ]\n"},
        {"", "Unknown Image",
         "\"3_1\" [ tooltip=\"Unknown Image\" shape=\"polygon\" style=\"filled\" "
         "fillcolor=\"#FFBF00\" ]\n"},
        {"", "", "\"3_1\" [ shape=\"polygon\" style=\"filled\" fillcolor=\"#FFBF00\" ]\n"},
    };
    for(const Case& test : cases)
    {
        // Tags a failure with the expected line, so the failing case can be told apart.
        SCOPED_TRACE(test.line);
        EXPECT_EQ(Written([&test](TextualOutputStream& stream)
                          { WriteGraphVizImageNode(stream, "3_1", test.label, test.tooltip, kDumpColourGraphImage); }),
                  test.line);
    }
}

// The figures are nanoseconds, printed with one decimal. 1500 becomes "1.5uS", 2250000 becomes
// "2.2mS" and 12340 becomes "12.3uS". The scale 1.25 prints with two decimals.
TEST(GraphVizLinesTest, APassNodeShowsItsTimesAndScaleInItsTooltipOrLabel)
{
    // 1.5 µs of set-up, 2.25 ms of recording, 12.34 µs on the GPU.
    const GraphVizPassFigures figures{1500, 2250000, 12340, 1.25f};
    // The shared tail, which starts with a real newline. With the flag true it follows an opened
    // tooltip; with it false it continues the label.
    const std::string timesAndScale = "\nCPU: 1.5uS + 2.2mS\nGPU: 12.3uS\nUI Scale: 1.25\" ]\n";
    // True: the label holds only the name, and the tooltip starts directly with the newline.
    EXPECT_EQ(Written([&figures](TextualOutputStream& stream)
                      { WriteGraphVizPassNode(stream, 7, "Clear", kDumpColourRenderPass, figures, true); }),
              "7 [ shape=\"invhouse\" style=\"filled\" fillcolor=\"#81DB6E\" label=\"Clear\" tooltip=\"" +
                  timesAndScale);
    // False: the figures follow the name inside the label, and no tooltip attribute is written.
    EXPECT_EQ(Written([&figures](TextualOutputStream& stream)
                      { WriteGraphVizPassNode(stream, 7, "Clear", kDumpColourRenderPass, figures, false); }),
              "7 [ shape=\"invhouse\" style=\"filled\" fillcolor=\"#81DB6E\" label=\"Clear" + timesAndScale);
}

// Default figures print as zeros with one decimal and the scale as "1.00". An empty name leaves
// the label starting with the newline. The first render pass has its own fill colour.
TEST(GraphVizLinesTest, APassWithoutTimingsShowsZeros)
{
    EXPECT_EQ(Written([](TextualOutputStream& stream)
                      { WriteGraphVizPassNode(stream, 0, "", kDumpColourFirstRenderPass, {}, false); }),
              "0 [ shape=\"invhouse\" style=\"filled\" fillcolor=\"#96FF80\" label=\"\nCPU: 0.0uS + 0.0mS\nGPU: "
              "0.0uS\nUI Scale: 1.00\" ]\n");
}

// Image IDs are quoted and pass indices are bare. Unlike the pass nodes, the text separates stage
// and layout with an escaped "\n", written here as "\\n", rather than a real newline. With no
// stage bits, a read edge says "Unknown" for both stages and an undefined layout, while a write
// edge says "None" and "Undefined".
TEST(GraphVizLinesTest, EdgesNameTheirStagesAndLayout)
{
    struct Case
    {
        const char* name;
        std::function<void(TextualOutputStream&)> write;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a read edge without stages or layout",
         [](TextualOutputStream& stream)
         { WriteGraphVizReadEdge(stream, "42", 1, 0, vk::ImageLayout::eUndefined, true); },
         "\"42\" -> 1 [tooltip=\"Read in Stages: Unknown\\nRequired Layout: Unknown\"]\n"},
        {"a read edge with stages, as a label",
         [](TextualOutputStream& stream)
         { WriteGraphVizReadEdge(stream, "42", 1, kFragmentTests, vk::ImageLayout::eShaderReadOnlyOptimal, false); },
         "\"42\" -> 1 [label=\"Read in Stages: { EarlyFragmentTests | LateFragmentTests }\\nRequired Layout: "
         "ShaderReadOnlyOptimal\"]\n"},
        {"a write edge",
         [](TextualOutputStream& stream)
         { WriteGraphVizWriteEdge(stream, 0, "0_1", kColourOutput, vk::ImageLayout::eColorAttachmentOptimal, true); },
         "0 -> \"0_1\" [tooltip=\"Written in Stages: { ColorAttachmentOutput }\\nRequired Layout: "
         "ColorAttachmentOptimal\"]\n"},
        {"a write edge without stages or layout, as a label",
         [](TextualOutputStream& stream)
         { WriteGraphVizWriteEdge(stream, 0, "0_1", 0, vk::ImageLayout::eUndefined, false); },
         "0 -> \"0_1\" [label=\"Written in Stages: None\\nRequired Layout: Undefined\"]\n"},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each case holds its own writer lambda, so read and write edges share one loop.
        EXPECT_EQ(Written(test.write), test.line);
    }
}

} // namespace
} // namespace orle::framegraph_test
