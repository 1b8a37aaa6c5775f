#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <string_view>

namespace orle
{

class TextualOutputStream;

// The pieces of the frame-graph dump's dot text: the legend, one line per image node, pass node, read edge and
// write edge. Free functions without state that write into the caller's stream; any thread, one stream at a time.
//
// Image names are written between double quotes, pass nodes by their number without quotes. Where a text spans
// lines, "\n" inside a quoted dot string is GraphViz's centred line break (a backslash and an "n"), except in the
// pass node, whose timing lines are separated by real line feeds. The colours below are six hexadecimal digits
// written after a "#".

// Image nodes: an image the frame graph made for the frame, an external output, an image a pass used that the
// frame graph does not know.
inline constexpr const char* kDumpColourGraphImage = "FFBF00";
inline constexpr const char* kDumpColourExternalOutput = "DBA76E";
inline constexpr const char* kDumpColourUnknownResource = "FF0000";
// Pass nodes: the first pass of the frame (by kind) and every other one.
inline constexpr const char* kDumpColourFirstRenderPass = "96FF80";
inline constexpr const char* kDumpColourRenderPass = "81DB6E";
inline constexpr const char* kDumpColourFirstComputePass = "80FFE9";
inline constexpr const char* kDumpColourComputePass = "6EDBC8";
// The dashed edges between consecutive passes.
inline constexpr const char* kDumpColourExecutionOrder = "FF8096";
// Kinds the legend names that no node of the viewer's frames has yet.
inline constexpr const char* kDumpColourExternalImage = "D6FFD0";
inline constexpr const char* kDumpColourExternalStorageImage = "E2F7F4";
inline constexpr const char* kDumpColourFrameLocalStorageImage = "8E8E8E";

// The subgraph "legend": an HTML-like table of the node colours and the two kinds of edges.
void WriteGraphVizLegend(TextualOutputStream& stream);

// "name" [ label="..." tooltip="..." shape="polygon" style="filled" fillcolor="#colour" ], leaving out an empty label
// or tooltip.
void WriteGraphVizImageNode(TextualOutputStream& stream, std::string_view name, std::string_view label,
                            std::string_view tooltip, std::string_view colour);

// What a pass node shows besides its label: times in nanoseconds (set-up and CPU time of its recording, GPU time
// between its timestamps) and the scale of the output it renders into.
struct GraphVizPassFigures
{
    uint64_t setupTime = 0;
    uint64_t cpuTime = 0;
    uint64_t gpuTime = 0;
    float scale = 1.0f;
};

// number [ shape="invhouse" style="filled" fillcolor="#colour" label="label ..." ]: the set-up time in µs, the CPU
// time in ms, the GPU time in µs (one decimal each) and the scale (two decimals) on lines of their own. With
// tooltips on they form the node's tooltip, otherwise they continue its label.
void WriteGraphVizPassNode(TextualOutputStream& stream, uint64_t node, std::string_view label, std::string_view colour,
                           const GraphVizPassFigures& figures, bool tooltips);

// "image" -> pass, annotated (as a tooltip or, with tooltips off, as a label) with the stages that read the image
// ("Unknown" for none) and the layout it needs ("Unknown" for the undefined layout).
void WriteGraphVizReadEdge(TextualOutputStream& stream, std::string_view image, uint64_t pass,
                           VkPipelineStageFlags2 stages, vk::ImageLayout layout, bool tooltips);

// pass -> "image", annotated like a read edge with the stages that write the image ("None" for none) and its
// layout ("Undefined" for the undefined layout).
void WriteGraphVizWriteEdge(TextualOutputStream& stream, uint64_t pass, std::string_view image,
                            VkPipelineStageFlags2 stages, vk::ImageLayout layout, bool tooltips);

// The subgraph "ExecutionOrder" up to its closing brace, which the caller writes: its dashed edge style and an edge
// from each pass to the next (passes numbered 0 to passCount - 1).
void WriteGraphVizExecutionOrder(TextualOutputStream& stream, uint64_t passCount);

} // namespace orle
