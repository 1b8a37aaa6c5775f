/*
 * Builds the dot text of the frame-graph dump. Each public writer first assembles its whole line
 * or block as one std::string, using Concat and the small helpers above it, and then hands it to
 * the stream in a single Write call. The helpers share no state, so the writers can run in any
 * order. The caller arranges the pieces and closes the ExecutionOrder subgraph itself.
 */
#include "FrameGraph/GraphVizLines.h"

#include "Core/String.h"
#include "Core/TextualOutputStream.h"
#include "Core/ToString.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orle
{

namespace
{

// The stream receives c_str(), so each writer passes a finished text rather than streaming piece
// by piece.
void Write(TextualOutputStream& stream, const std::string& text)
{
    stream.Write(text.c_str());
}

// The pieces one after the other. (Chains of operator+ on temporaries make GCC 12 warn of bounds it misjudges.)
[[nodiscard]] std::string Concat(std::initializer_list<std::string_view> pieces)
{
    // Appends the pieces in list order. An empty list gives an empty string.
    std::string text;
    for(const std::string_view piece : pieces)
    {
        text.append(piece);
    }
    return text;
}

// For example, ColouredCell("FFBF00", "X") gives <td bgcolor="#FFBF00">X</td>.
[[nodiscard]] std::string ColouredCell(const char* colour, const char* text)
{
    return Concat({"<td bgcolor=\"#", colour, "\">", text, "</td>"});
}

// The legend's table: a header row, then six rows of image kinds, pass kinds and edge kinds, one cell per line.
[[nodiscard]] std::string MakeLegendTable()
{
    // Padding cells keep every row at exactly three cells, so the HTML-like table stays
    // rectangular where a column has run out of entries.
    const std::string empty = "<td></td>";
    const std::array<std::array<std::string, 3>, 7> rows = {{
        {"<td><B>Images</B></td>", "<td><B>Passes</B></td>", "<td><B>Connections</B></td>"},
        {ColouredCell(kDumpColourExternalStorageImage, "External Storage Image"),
         ColouredCell(kDumpColourFirstComputePass, "First ComputePass"), "<td>------&gt; Dependency</td>"},
        {ColouredCell(kDumpColourExternalImage, "External Image"), ColouredCell(kDumpColourComputePass, "ComputePass"),
         Concat({"<td><font color=\"#", kDumpColourExecutionOrder, "\">- - - &gt; Execution order</font></td>"})},
        {ColouredCell(kDumpColourGraphImage, "Frame-Local Color Attachment"),
         ColouredCell(kDumpColourFirstRenderPass, "First RenderPass"), empty},
        {ColouredCell(kDumpColourFrameLocalStorageImage, "Frame-Local Storage Image"),
         ColouredCell(kDumpColourRenderPass, "RenderPass"), empty},
        {ColouredCell(kDumpColourExternalOutput, "External Output"), empty, empty},
        {ColouredCell(kDumpColourUnknownResource, "Unknown Resource"), empty, empty},
    }};
    // Border 0 with cellborder 1 draws a frame around each cell but none around the table.
    std::string table = "<table border=\"0\" cellborder=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n";
    for(const std::array<std::string, 3>& row : rows)
    {
        table += "<tr>\n";
        for(const std::string& cell : row)
        {
            // Each cell sits on its own line, indented by a tab, so the dumped dot file stays
            // readable.
            table.append("\t").append(cell).append("\n");
        }
        table += "</tr>\n";
    }
    return table.append("</table>");
}

// The opening of an edge's annotation: a tooltip, or with tooltips off a label drawn beside the edge.
[[nodiscard]] const char* EdgeAnnotation(bool tooltips)
{
    // Only the opening attribute and its quote are returned. The edge writers close it with the
    // trailing "\"]".
    return tooltips ? " [tooltip=\"" : " [label=\"";
}

// `none` is the text for zero stages: read edges pass "Unknown" and write edges pass "None".
[[nodiscard]] std::string StageText(VkPipelineStageFlags2 stages, const char* none)
{
    // Vulkan-Hpp prints empty flags as "{}", which says nothing in a drawing.
    return stages == 0 ? std::string(none) : vk::to_string(vk::PipelineStageFlags2(stages));
}

} // namespace

void WriteGraphVizLegend(TextualOutputStream& stream)
{
    // Shape none with margin 0 leaves only the HTML-like label (the text between < and >) visible,
    // so the legend node draws as the bare table.
    Write(
        stream,
        Concat({"\tsubgraph legend {\n\t\tlabel = \"Legend\";\n\n\t\tlegendNode [shape=none, margin=0, label=<\n\t\t\t",
                MakeLegendTable(), "\n\t\t>];\n\t}\n"}));
}

void WriteGraphVizImageNode(TextualOutputStream& stream, std::string_view name, std::string_view label,
                            std::string_view tooltip, std::string_view colour)
{
    // The name is always quoted. The label and tooltip attributes follow only when they are
    // non-empty, and shape and fill are always written.
    std::string line = Concat({"\"", name, "\" ["});
    if(!label.empty())
    {
        line.append(Concat({" label=\"", label, "\""}));
    }
    if(!tooltip.empty())
    {
        line.append(Concat({" tooltip=\"", tooltip, "\""}));
    }
    line.append(Concat({" shape=\"polygon\" style=\"filled\" fillcolor=\"#", colour, "\" ]\n"}));
    Write(stream, line);
}

void WriteGraphVizPassNode(TextualOutputStream& stream, uint64_t node, std::string_view label, std::string_view colour,
                           const GraphVizPassFigures& figures, bool tooltips)
{
    // The label's quote is opened here and stays open. With tooltips on, it is closed and a
    // tooltip is opened, and the figures' final piece closes whichever string is still open.
    std::string line =
        Concat({ToString(node), " [ shape=\"invhouse\" style=\"filled\" fillcolor=\"#", colour, "\" label=\"", label});
    if(tooltips)
    {
        // What follows becomes the tooltip; otherwise it continues the label.
        line.append("\" tooltip=\"");
    }
    // These are real line feeds, not GraphViz "\n" escapes. For example, setupTime 12345 ns gives
    // "12.3uS", cpuTime 2500000 ns gives "2.5mS", and gpuTime 800 ns gives "0.8uS".
    line.append(Concat({"\nCPU: ", ToString(float(figures.setupTime) / 1000.0f, 1), "uS + ",
                        ToString(float(figures.cpuTime) / 1000000.0f, 1),
                        "mS\nGPU: ", ToString(float(figures.gpuTime) / 1000.0f, 1),
                        "uS\nUI Scale: ", ToString(figures.scale, 2), "\" ]\n"}));
    Write(stream, line);
}

void WriteGraphVizReadEdge(TextualOutputStream& stream, std::string_view image, uint64_t pass,
                           VkPipelineStageFlags2 stages, vk::ImageLayout layout, bool tooltips)
{
    // The undefined layout reads as "Unknown". Any other layout uses its Vulkan-Hpp name.
    const std::string layoutText = layout == vk::ImageLayout::eUndefined ? "Unknown" : vk::to_string(layout);
    // The C++ "\\n" writes a backslash and an n, GraphViz's centred break, so the stages and the
    // layout show on two lines of one annotation.
    Write(stream, Concat({"\"", image, "\" -> ", ToString(pass), EdgeAnnotation(tooltips), "Read in Stages: ",
                          StageText(stages, "Unknown"), "\\nRequired Layout: ", layoutText, "\"]\n"}));
}

void WriteGraphVizWriteEdge(TextualOutputStream& stream, uint64_t pass, std::string_view image,
                            VkPipelineStageFlags2 stages, vk::ImageLayout layout, bool tooltips)
{
    // Unlike the read edge, the undefined layout goes through vk::to_string unchanged.
    Write(stream, Concat({ToString(pass), " -> \"", image, "\"", EdgeAnnotation(tooltips), "Written in Stages: ",
                          StageText(stages, "None"), "\\nRequired Layout: ", vk::to_string(layout), "\"]\n"}));
}

void WriteGraphVizExecutionOrder(TextualOutputStream& stream, uint64_t passCount)
{
    // constraint=false keeps these dashed edges out of GraphViz's ranking, so they do not move
    // nodes laid out by the dependency edges.
    Write(stream, Concat({"subgraph ExecutionOrder {\n", "edge [constraint=false color=\"#", kDumpColourExecutionOrder,
                          "\" style=\"dashed\"]\n"}));
    // Testing pass + 1 < passCount cannot underflow, so 0 or 1 pass writes no edge. With 3 passes
    // the loop writes 0 -> 1 and 1 -> 2.
    for(uint64_t pass = 0; pass + 1 < passCount; ++pass)
    {
        Write(stream, Concat({ToString(pass), " -> ", ToString(pass + 1), "\n"}));
    }
}

} // namespace orle
