#pragma once

#include "Core/File.h"
#include "Core/String.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PassTiming.h"

#include <span>

namespace orle
{

class VulkanImage;

// The texts of an image node of the dump; either may be empty.
struct FrameGraphDumpNodeText
{
    String label;
    String tooltip;
};

// The GraphViz drawing of one executed frame (FrameGraph::Execute writes it when the dump settings name a graph
// file): every image of the frame graph's table, every pass in execution order with its timings, the images each
// pass wrote (stages and layouts) and the images it used that the graph does not know, joined by dependency edges
// and dashed execution-order edges. The dot text goes into a file beside the graph file; GraphViz's "dot" renders
// it into the graph file (then the dot file is deleted), and an SVG whose folder holds the frame's image dumps is
// rewritten so that clicking a node opens that image's files.
//
// A short-lived view over one frame graph (not owned), made by the graph for its dump; reads the graph's image
// table, pass records and dump settings, and the image manager. Render thread. Running "dot" blocks that thread
// until the program ends.
class FrameGraphDump
{
public:
    explicit FrameGraphDump(const FrameGraph& graph);

    // The whole dump into graphFile: the dot text beside it (graphFile with the extension "dot"); unless the graph
    // file is itself a dot file, the rendering with "dot" and, when that worked, the removal of the dot file; the
    // links of an SVG that lies in the image folder; and, when asked, opening the graph file on the desktop.
    // Failures are logged where they happen and change nothing of the frame.
    void Write(const File& graphFile, std::span<const PassTiming> timings) const;

    // Writes the dot text (timings in pass order, possibly empty: zeros are shown then). False, after a logged
    // error, when the file cannot be created or written completely.
    [[nodiscard]] bool WriteGraphViz(const File& dotFile, std::span<const PassTiming> timings) const;

    // The label and tooltip of an image node: the image's format (for an external output also its final layout and
    // queue), for an entry of the graph's table or else for an image of the image manager; "Unknown Image" without
    // either. With tooltips on (dumpOption) the whole text is the tooltip and the label is the image's size.
    [[nodiscard]] FrameGraphDumpNodeText DescribeDumpImage(const FrameGraph::ImageEntry* entry,
                                                           const VulkanImage* image, bool dumpOption) const;

    // Renders the dot file with "dot" into output, whose extension names GraphViz's output format (svg, png, pdf,
    // ...). The program is found on the command search path and gets its arguments directly, never through a
    // shell, so any character of a path is safe. False for an output that is itself a dot file, after a logged
    // error for an extension that is not lower-case letters and digits (nothing is run then), and when "dot" cannot
    // be started, fails or leaves no output file.
    [[nodiscard]] static bool RunGraphViz(const File& dotFile, const File& output);

    // Makes every node of a rendered SVG whose image has dump files in imageFolder ("<node>[<layer>].<extension>")
    // open them when clicked: one file in the same window, several in pop-up windows. `tooltips` says whether the
    // dot text had tooltips, with which GraphViz wraps a node's shape in a link. False, after a logged error, when
    // the SVG cannot be read, parsed or written back.
    [[nodiscard]] static bool LinkDumpedImagesInSvg(const File& svgFile, const File& imageFolder, bool tooltips);

private:
    // The colour of an image-table entry's node.
    [[nodiscard]] static const char* GetImageColour(const FrameGraph::ImageEntry& entry);
    // The colour of a pass record's node by its kind (the "first" colours for the first record).
    [[nodiscard]] static const char* GetPassColour(const FrameGraph::PassRecord& record, bool first);

    const FrameGraph* m_graph; // not owned
};

} // namespace orle
