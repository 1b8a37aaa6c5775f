/*
 * Tests the two steps of the frame-graph dump that come after the dot text is written. RunGraphViz
 * calls "dot" from the search path to render a file into the format named by the output's
 * extension. LinkDumpedImagesInSvg rewrites the rendered SVG so that nodes with dumped image files
 * open them when clicked. The RunGraphViz tests put a script named dot on a search path of their
 * own and check the arguments it received, the refusals and any leftover output. The SVG tests
 * draw a small graph with the dump's own line writers, render it with an installed dot and parse
 * the rewritten drawing with tinyxml2.
 */
#include "FrameGraph/FrameGraphDump.h"

#include "Core/OutputStreamFile.h"
#include "Core/TextualOutputStream.h"
#include "FrameGraph/GraphVizLines.h"

#include "../Core/FileTestSupport.h"
#include "DumpTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// A folder name with every character a shell would read as something else.
constexpr const char* kAwkwardFolder = "it's $HOME `id` and a blank/";

// --- Running "dot" ------------------------------------------------------------------------------------------------

// A stand-in "dot" on a search path of its own: it writes the arguments it was given, one per line, into
// "arguments.txt" beside itself and creates the output file it was asked for.
class FakeDotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each argument is printed on a line of its own, so a path with blanks, quotes or dollar
        // signs arrives intact. ": > \"$4\"" creates the fourth argument: for "-Tsvg", the dot
        // file, "-o", the output, that is the output path.
        WriteScript(m_bin / "", "dot",
                    "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > '" + Arguments() +
                        "'\n: > \"$4\"\n");
    }

    // The arguments file is written only when the script runs, so its absence proves dot was never
    // started.
    [[nodiscard]] std::string Arguments() const { return m_bin / "arguments.txt"; }

    TemporaryFolder m_bin;
    TemporaryFolder m_work;
};

TEST_F(FakeDotTest, DotGetsThePathsAsArgumentsThatNoShellReads)
{
    // Puts m_bin on the search path for the test's scope so that "dot" is found there.
    ScopedSearchPath path(m_bin.GetPath());
    // kAwkwardFolder ends with a slash, so appending "graph.dot" puts the file inside the folder
    // with the quote, $HOME, backticks and blank.
    const File dotFile(m_work / kAwkwardFolder + "graph.dot");
    const File output(m_work / kAwkwardFolder + "graph.svg");
    ASSERT_TRUE(File(m_work / kAwkwardFolder).Create());

    EXPECT_TRUE(FrameGraphDump::RunGraphViz(dotFile, output));

    // Exactly four lines are expected. A shell expanding $HOME or `id`, or splitting at the blank,
    // would change this text.
    EXPECT_EQ(TemporaryFolder::ReadFile(Arguments()),
              "-Tsvg\n" + dotFile.GetPath() + "\n-o\n" + output.GetPath() + "\n");
    EXPECT_TRUE(output.Exists());
}

TEST_F(FakeDotTest, AnExtensionThatIsNoFormatNameIsRefusedWithoutRunningDot)
{
    ScopedSearchPath path(m_bin.GetPath());
    struct Case
    {
        const char* output;
        const char* extension;
    };
    // Each case pairs an output name with the extension the error must quote. "graph" has no dot,
    // so an empty extension is reported.
    const std::vector<Case> cases = {
        {"graph.s-vg", "s-vg"}, {"graph.svg;true", "svg;true"}, {"graph.s g", "s g"}, {"graph.$(id)", "$(id)"},
        {"graph", ""},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.output);
        const File output(m_work / test.output);
        LogRecorder log;

        EXPECT_FALSE(FrameGraphDump::RunGraphViz(File(m_work / "graph.dot"), output));

        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{
                                      {"ERRR", "orle::FrameGraphDump::RunGraphViz: Cannot render the frame-graph dump "
                                               "into '" +
                                                   output.GetPath() + "', its extension '" + test.extension +
                                                   "' is no GraphViz output format."}}));
        // No arguments file means the script never ran for a refused extension.
        EXPECT_FALSE(File(Arguments()).Exists());
        EXPECT_FALSE(output.Exists());
    }
}

TEST_F(FakeDotTest, ADotOutputIsNotConverted)
{
    ScopedSearchPath path(m_bin.GetPath());
    LogRecorder log;

    // An upper-case DOT extension is still taken as dot's own format. The call returns false, logs
    // nothing and does not run the script.
    EXPECT_FALSE(FrameGraphDump::RunGraphViz(File(m_work / "graph.dot"), File(m_work / "other.DOT")));

    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_FALSE(File(Arguments()).Exists());
}

TEST(RunGraphVizTest, AMissingOrFailingDotLeavesNoOutput)
{
    TemporaryFolder bin;
    TemporaryFolder work;
    // Only the "failing" folder gets a dot, and it exits with 1. The "missing" folder holds none
    // at all.
    WriteScript(bin.GetPath(), "failing/dot", "exit 1\n");
    const File output(work / "graph.svg");
    // An older drawing is put in place first, so the last check shows that a failed run removes it
    // instead of leaving it as the result.
    work.WriteFile("graph.svg", "an old drawing");
    for(const std::string& folder : {bin / "missing", bin / "failing"})
    {
        SCOPED_TRACE(folder);
        ScopedSearchPath path(folder);

        EXPECT_FALSE(FrameGraphDump::RunGraphViz(File(work / "graph.dot"), output));
    }
    EXPECT_FALSE(output.Exists()) << "an old drawing passed for the new one";
}

// --- Linking the dumped images into the drawing ---------------------------------------------------------------------

// Writes a dot text with the dump's own line writers: an external output 0_1, graph images 1_1 and 1_10, one pass
// writing all three.
void WriteSmallGraph(const File& dotFile, bool tooltips)
{
    std::unique_ptr<OutputStreamFile> file = OutputStreamFile::Open(dotFile);
    ASSERT_NE(file, nullptr);
    {
        TextualOutputStream stream(*file);
        stream.Write("strict digraph {\n");
        WriteGraphVizLegend(stream);
        // With tooltips, the label is the short size and the full format goes into the tooltip.
        // Without them, the label carries the full format and the tooltip stays empty.
        const char* label = tooltips ? "64x64x1" : "Format: 2D:64x64x1 [ 1 ] @ R8G8B8A8Unorm";
        const char* tooltip = tooltips ? "Format: 2D:64x64x1 [ 1 ] @ R8G8B8A8Unorm" : "";
        WriteGraphVizImageNode(stream, "0_1", label, tooltip, kDumpColourExternalOutput);
        WriteGraphVizImageNode(stream, "1_1", label, tooltip, kDumpColourGraphImage);
        WriteGraphVizImageNode(stream, "1_10", label, tooltip, kDumpColourGraphImage);
        WriteGraphVizPassNode(stream, 0, "", kDumpColourFirstRenderPass, {}, tooltips);
        for(const char* image : {"0_1", "1_1", "1_10"})
        {
            WriteGraphVizWriteEdge(stream, 0, image, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                   vk::ImageLayout::eColorAttachmentOptimal, tooltips);
        }
        // The closing "}}" ends both the empty ExecutionOrder subgraph and the digraph.
        stream.Write("subgraph ExecutionOrder {\n}}");
    }
    ASSERT_TRUE(file->Close());
}

// What the rewritten drawing says of one node: the script of its clickable outline (none when it has none) and the
// style of its texts.
struct LinkedNode
{
    // Set only when some child of the shape's holder has an onclick attribute.
    std::optional<std::string> onClick;
    std::vector<std::string> textStyles;
};

std::map<std::string, LinkedNode> ReadLinkedNodes(const File& svgFile)
{
    std::map<std::string, LinkedNode> nodes;
    tinyxml2::XMLDocument document;
    // A drawing that fails to parse is reported as a test failure and yields an empty map.
    if(document.LoadFile(svgFile.GetPath().c_str()) != tinyxml2::XML_SUCCESS)
    {
        ADD_FAILURE() << "the rewritten drawing cannot be parsed";
        return nodes;
    }
    const tinyxml2::XMLElement* graph = document.FirstChildElement("svg")->FirstChildElement("g");
    for(const tinyxml2::XMLElement* group = graph->FirstChildElement("g"); group != nullptr;
        group = group->NextSiblingElement("g"))
    {
        const char* nodeClass = group->Attribute("class");
        if(nodeClass == nullptr || std::string(nodeClass) != "node")
        {
            continue;
        }
        // The title text is the node's name. operator[] creates the entry, so a node with no link
        // or texts still appears.
        LinkedNode& node = nodes[group->FirstChildElement("title")->GetText()];
        // The shape lies in the group or, with tooltips, in the link GraphViz wraps it in.
        const tinyxml2::XMLElement* holder = group;
        if(const tinyxml2::XMLElement* inner = group->FirstChildElement("g"))
        {
            holder = inner->FirstChildElement("a");
        }
        for(const tinyxml2::XMLElement* child = holder->FirstChildElement(); child != nullptr;
            child = child->NextSiblingElement())
        {
            // The clickable outline must be a transparent polygon over the node's first polygon
            // and be its holder's last child, so it lies on top of the texts.
            if(child->Attribute("onclick") != nullptr)
            {
                EXPECT_STREQ(child->Name(), "polygon");
                EXPECT_STREQ(child->Attribute("fill"), "transparent");
                EXPECT_STREQ(child->Attribute("stroke"), "transparent");
                EXPECT_STREQ(child->Attribute("points"), holder->FirstChildElement("polygon")->Attribute("points"));
                EXPECT_EQ(child->NextSiblingElement(), nullptr) << "the clickable outline is not on top";
                node.onClick = child->Attribute("onclick");
            }
            if(std::string(child->Name()) == "text")
            {
                // A text without a style records an empty string, so the count of texts is kept.
                node.textStyles.push_back(child->Attribute("style") != nullptr ? child->Attribute("style") : "");
            }
        }
    }
    return nodes;
}

TEST(LinkDumpedImagesInSvgTest, ANodeWithDumpFilesOpensThemWhenClicked)
{
    // The test needs a real GraphViz dot and is skipped without one.
    if(!IsProgramOnPath("dot"))
    {
        GTEST_SKIP() << "GraphViz's \"dot\" is not installed (tools/install-deps.sh installs it)";
    }
    const std::string underlined = "text-decoration: underline; fill: #0066cc";
    for(const bool tooltips : {true, false})
    {
        SCOPED_TRACE(tooltips ? "with tooltips" : "without tooltips");
        TemporaryFolder folder;
        WriteSmallGraph(File(folder / "graph.dot"), tooltips);
        ASSERT_TRUE(FrameGraphDump::RunGraphViz(File(folder / "graph.dot"), File(folder / "graph.svg")));
        // Listed in another order than their names; 1_10's file must not count for 1_1, and files of other kinds or
        // of no node never count.
        for(const char* name : {"1_1[1].dds", "0_1[0].tiff", "1_1[0].dds", "1_10[0].png", "1_1[2].txt", "2_1[0].tiff"})
        {
            folder.WriteFile(name, "pixels");
        }

        ASSERT_TRUE(
            FrameGraphDump::LinkDumpedImagesInSvg(File(folder / "graph.svg"), File(folder.GetPath()), tooltips));

        std::map<std::string, LinkedNode> nodes = ReadLinkedNodes(File(folder / "graph.svg"));
        EXPECT_EQ(nodes["0_1"].onClick, "window.open('0_1[0].tiff','_self');");
        EXPECT_EQ(nodes["1_1"].onClick, "window.open('1_1[0].dds', '_blank', 'Popup1_1[0].dds, scrollbars=1, "
                                        "width=1280, height=720');window.open('1_1[1].dds', '_blank', "
                                        "'Popup1_1[1].dds, scrollbars=1, width=1280, height=720');");
        EXPECT_EQ(nodes["1_10"].onClick, "window.open('1_10[0].png','_self');");
        EXPECT_EQ(nodes["0"].onClick, std::nullopt) << "the pass has no files";
        for(const char* image : {"0_1", "1_1", "1_10"})
        {
            SCOPED_TRACE(image);
            // Every text of an image node must carry the underlined link style.
            EXPECT_EQ(nodes[image].textStyles, std::vector<std::string>(nodes[image].textStyles.size(), underlined));
            // A node with no texts would pass the comparison above, so texts must be present.
            EXPECT_FALSE(nodes[image].textStyles.empty());
        }
        // The pass node has no files, so none of its texts is styled.
        EXPECT_EQ(nodes["0"].textStyles, std::vector<std::string>(nodes["0"].textStyles.size(), ""));
    }
}

TEST(LinkDumpedImagesInSvgTest, ADrawingThatCannotBeReadIsLeftAlone)
{
    TemporaryFolder folder;
    // The truncated XML cannot be parsed.
    folder.WriteFile("graph.svg", "<svg><g>");
    LogRecorder log;

    EXPECT_FALSE(FrameGraphDump::LinkDumpedImagesInSvg(File(folder / "graph.svg"), File(folder.GetPath()), true));
    EXPECT_FALSE(FrameGraphDump::LinkDumpedImagesInSvg(File(folder / "missing.svg"), File(folder.GetPath()), true));

    // The unreadable drawing must be left byte for byte as it was.
    EXPECT_EQ(TemporaryFolder::ReadFile(folder / "graph.svg"), "<svg><g>");
    // One logged line is expected for each of the two failed calls.
    EXPECT_EQ(log.GetLines().size(), 2u);
}

} // namespace
} // namespace orle::framegraph_test
