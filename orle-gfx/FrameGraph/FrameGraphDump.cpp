#include "FrameGraph/FrameGraphDump.h"

#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"
#include "Core/TextualOutputStream.h"
#include "Core/ToString.h"
#include "Core/XMLHelpers.h"
#include "Engine/ImageManager.h"
#include "FrameGraph/GraphVizLines.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// The environment handed to "dot": the viewer's own, so that the command search path finds it as a shell would.
extern char** environ;

namespace orle
{

namespace
{

constexpr const char* kDotExtension = "dot";
constexpr const char* kSvgExtension = "svg";
// The dump files LinkDumpedImagesInSvg links: what the image dump writes, and what other dumps may add.
constexpr const char* kLinkedImageExtensions = "png;tiff;dds;hdr";

// GraphViz names its output formats in lower-case letters and digits; anything else is refused before "dot" runs.
[[nodiscard]] bool IsFormatName(const String& extension)
{
    return !extension.empty() &&
           std::all_of(extension.begin(), extension.end(),
                       [](char character)
                       { return (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9'); });
}

// Runs a program found on the command search path with exactly these arguments (the first is its name) and waits
// for it; true when it ran and exited with 0.
[[nodiscard]] bool RunAndWait(std::vector<std::string> arguments)
{
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for(std::string& argument : arguments)
    {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t processId = 0;
    if(posix_spawnp(&processId, pointers.front(), nullptr, nullptr, pointers.data(), environ) != 0)
    {
        return false;
    }
    int status = 0;
    while(waitpid(processId, &status, 0) < 0)
    {
        if(errno != EINTR)
        {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The script a clicked node runs: one file opens in the same window, several in pop-up windows of 1280 x 720.
[[nodiscard]] std::string MakeOnClick(const std::vector<String>& fileNames)
{
    if(fileNames.size() == 1)
    {
        return "window.open('" + fileNames.front() + "','_self');";
    }
    std::string script;
    for(const String& fileName : fileNames)
    {
        script +=
            "window.open('" + fileName + "', '_blank', 'Popup" + fileName + ", scrollbars=1, width=1280, height=720');";
    }
    return script;
}

// The element whose outline a node's link covers: the node's first polygon or, when GraphViz wrapped the shape in
// the link of a tooltip, the first polygon inside that link.
[[nodiscard]] tinyxml2::XMLElement* FindNodeShape(tinyxml2::XMLElement& group, bool tooltips)
{
    if(tooltips)
    {
        for(tinyxml2::XMLElement* inner = group.FirstChildElement("g"); inner != nullptr;
            inner = inner->NextSiblingElement("g"))
        {
            if(tinyxml2::XMLElement* link = inner->FirstChildElement("a"))
            {
                return link->FirstChildElement("polygon");
            }
        }
    }
    return group.FirstChildElement("polygon");
}

} // namespace

FrameGraphDump::FrameGraphDump(const FrameGraph& graph)
    : m_graph(&graph)
{
}

void FrameGraphDump::Write(const File& graphFile, std::span<const PassTiming> timings) const
{
    const FrameGraphDumpSettings& settings = m_graph->GetDumpSettings();
    const File dotFile = graphFile.ChangeExtension(kDotExtension);
    const String extension = graphFile.GetExtension();
    if(WriteGraphViz(dotFile, timings) && extension != kDotExtension && RunGraphViz(dotFile, graphFile))
    {
        // DeleteFile logs what it could not remove; the drawing exists either way.
        (void)dotFile.DeleteFile();
    }
    const std::optional<File> imageFolder = settings.GetImageFolder();
    if(extension == kSvgExtension && imageFolder && graphFile.GetDirectory() == *imageFolder)
    {
        // Logged where it failed; the drawing stays as GraphViz made it.
        (void)LinkDumpedImagesInSvg(graphFile, *imageFolder, settings.dumpOption);
    }
    if(settings.openAfterDump)
    {
        // Nothing to report: the desktop shows its own message when it cannot open the file.
        (void)graphFile.Launch("");
    }
}

bool FrameGraphDump::WriteGraphViz(const File& dotFile, std::span<const PassTiming> timings) const
{
    std::unique_ptr<OutputStreamFile> file = OutputStreamFile::Open(dotFile);
    if(file == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::FrameGraphDump::WriteGraphViz"),
                                  "Cannot create the frame-graph dump '", dotFile.GetPath(), "'.");
        return false;
    }
    const bool tooltips = m_graph->GetDumpSettings().dumpOption;
    const ImageManager& images = *m_graph->GetServices().imageManager;
    TextualOutputStream stream(*file);
    stream.Write("strict digraph {\n");
    WriteGraphVizLegend(stream);

    std::unordered_set<String> writtenNames;
    const FrameGraph::ImageTable& table = m_graph->GetImageTable();
    for(const FrameGraph::ImageTable::Value& value : table)
    {
        const FrameGraph::ImageEntry& entry = *value.object;
        const String name = FrameGraph::GetDumpImageName(table.GetKey(value));
        const FrameGraphDumpNodeText text = DescribeDumpImage(&entry, nullptr, tooltips);
        WriteGraphVizImageNode(stream, name, text.label, text.tooltip, GetImageColour(entry));
        writtenNames.insert(name);
    }

    const std::vector<FrameGraph::PassRecord>& passes = m_graph->GetPasses();
    for(size_t position = 0; position < passes.size(); ++position)
    {
        const PassInfo& pass = GetPassInfo(passes[position]);
        GraphVizPassFigures figures;
        if(position < timings.size())
        {
            figures.setupTime = timings[position].setupTime;
            figures.cpuTime = timings[position].cpuTime;
            figures.gpuTime = timings[position].gpuTime;
        }
        figures.scale = pass.scale;
        WriteGraphVizPassNode(stream, position, pass.label, GetPassColour(passes[position], position == 0), figures,
                              tooltips);
    }

    for(size_t position = 0; position < passes.size(); ++position)
    {
        const PassInfo& pass = GetPassInfo(passes[position]);
        for(const ImageHandle& handle : pass.referencedHandles.GetImages())
        {
            const VulkanImage* image = m_graph->HoldsImage(handle) ? nullptr : images.GetImage(handle);
            if(image == nullptr)
            {
                continue;
            }
            const String name = FrameGraph::GetDumpImageName(FrameGraph::ImageID(), &handle);
            if(writtenNames.insert(name).second)
            {
                const FrameGraphDumpNodeText text = DescribeDumpImage(nullptr, image, tooltips);
                WriteGraphVizImageNode(stream, name, text.label, text.tooltip, kDumpColourUnknownResource);
            }
            WriteGraphVizReadEdge(stream, name, position, 0, vk::ImageLayout::eUndefined, tooltips);
        }
        for(const PassInfo::OutputAttachment& attachment : pass.outputAttachments)
        {
            WriteGraphVizWriteEdge(stream, position, FrameGraph::GetDumpImageName(attachment.image),
                                   attachment.stageMask, attachment.layout, tooltips);
        }
    }

    WriteGraphVizExecutionOrder(stream, passes.size());
    // The subgraph's brace, then the graph's; the file ends without a line feed.
    stream.Write("}}");

    // The file reports any write that did not reach it, including one that failed only when flushed.
    if(!file->Close())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::FrameGraphDump::WriteGraphViz"),
                                  "Failed writing the frame-graph dump '", dotFile.GetPath(), "'.");
        return false;
    }
    return true;
}

FrameGraphDumpNodeText FrameGraphDump::DescribeDumpImage(const FrameGraph::ImageEntry* entry, const VulkanImage* image,
                                                         bool dumpOption) const
{
    String text = "Unknown Image";
    if(entry != nullptr)
    {
        if(const FrameGraph::GraphImage* graphImage = std::get_if<FrameGraph::GraphImage>(&entry->kind))
        {
            text = "Format: " + graphImage->format.ToString();
        }
        else
        {
            const FrameGraph::ExternalOutput& output = std::get<FrameGraph::ExternalOutput>(entry->kind);
            const VulkanDevice& device = m_graph->GetDevice();
            const VulkanQueueFamily* transfer = device.GetTransferQueueFamily();
            const char* queue = "Unknown";
            if(output.family == device.GetGraphicsQueueFamily()->GetFamilyIndex())
            {
                queue = "Graphics";
            }
            else if(transfer != nullptr && output.family == transfer->GetFamilyIndex())
            {
                queue = "Transfer";
            }
            text = "Format: " + output.image->GetFormat().ToString() +
                   "\\nFinal Layout: " + vk::to_string(output.finalLayout) + "\\nFinal Queue: " + queue;
        }
    }
    else if(image != nullptr)
    {
        text = "Format: " + image->GetFormat().ToString();
    }

    if(!dumpOption)
    {
        return {text, String()};
    }
    // The format text reads "<type>:<width>x<height>x<depth> [ <layers> ] @ <format>", so what follows the second
    // colon up to the next blank is the image's size; a text without it leaves the label to GraphViz (the name).
    const size_t firstColon = text.find(':');
    const size_t secondColon = firstColon == std::string::npos ? firstColon : text.find(':', firstColon + 1);
    String label;
    if(secondColon != std::string::npos)
    {
        const size_t blank = text.find(' ', secondColon + 1);
        label = String(text.substr(secondColon + 1, blank == std::string::npos ? blank : blank - secondColon - 1));
    }
    return {label, text};
}

bool FrameGraphDump::RunGraphViz(const File& dotFile, const File& output)
{
    const String extension = output.GetExtension();
    if(extension == kDotExtension)
    {
        return false;
    }
    if(!IsFormatName(extension))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::FrameGraphDump::RunGraphViz"),
                                  "Cannot render the frame-graph dump into '", output.GetPath(), "', its extension '",
                                  extension, "' is no GraphViz output format.");
        return false;
    }
    // An old drawing must not pass for the new one when "dot" fails. Absolute paths never begin with '-', which
    // "dot" would read as an option.
    const File absoluteOutput = output.MakeAbsolute();
    if(!absoluteOutput.DeleteFile())
    {
        return false;
    }
    const bool ran =
        RunAndWait({"dot", "-T" + extension, dotFile.MakeAbsolute().GetPath(), "-o", absoluteOutput.GetPath()});
    return ran && absoluteOutput.Exists();
}

bool FrameGraphDump::LinkDumpedImagesInSvg(const File& svgFile, const File& imageFolder, bool tooltips)
{
    // Sorted by name, so that a node's pop-ups open layer after layer whatever order the folder lists them in.
    std::vector<File> dumped = imageFolder.ScanForChildren(kLinkedImageExtensions, false).value_or(std::vector<File>());
    std::sort(dumped.begin(), dumped.end(),
              [](const File& left, const File& right) { return left.GetPath() < right.GetPath(); });

    std::unique_ptr<tinyxml2::XMLDocument> document = FileToXML(svgFile);
    if(document == nullptr)
    {
        return false;
    }
    tinyxml2::XMLElement* svg = document->FirstChildElement("svg");
    tinyxml2::XMLElement* graph = svg != nullptr ? svg->FirstChildElement("g") : nullptr;
    for(tinyxml2::XMLElement* group = graph != nullptr ? graph->FirstChildElement("g") : nullptr; group != nullptr;
        group = group->NextSiblingElement("g"))
    {
        const tinyxml2::XMLElement* title = group->FirstChildElement("title");
        tinyxml2::XMLElement* shape = FindNodeShape(*group, tooltips);
        if(title == nullptr || shape == nullptr || shape->Attribute("points") == nullptr)
        {
            continue;
        }
        // Edges are groups too; their titles ("a->b") begin no file name.
        const String prefix = String(title->GetText() != nullptr ? title->GetText() : "") + "[";
        std::vector<String> fileNames;
        for(const File& file : dumped)
        {
            if(file.GetFileNameWithoutExtension().StartsWith(prefix))
            {
                fileNames.push_back(file.GetFileName());
            }
        }
        if(fileNames.empty())
        {
            continue;
        }
        // A transparent copy of the outline on top of the node takes the click.
        tinyxml2::XMLElement* clickable = document->NewElement("polygon");
        clickable->SetAttribute("fill", "transparent");
        clickable->SetAttribute("stroke", "transparent");
        clickable->SetAttribute("points", shape->Attribute("points"));
        clickable->SetAttribute("onclick", MakeOnClick(fileNames).c_str());
        shape->Parent()->InsertEndChild(clickable);
        for(tinyxml2::XMLElement* text = shape->NextSiblingElement("text"); text != nullptr;
            text = text->NextSiblingElement("text"))
        {
            text->SetAttribute("style", "text-decoration: underline; fill: #0066cc");
        }
    }
    const String rewritten = XMLToString(*document);
    // WriteAllBytes logs a failure.
    return svgFile.WriteAllBytes(rewritten.data(), rewritten.size());
}

const char* FrameGraphDump::GetImageColour(const FrameGraph::ImageEntry& entry)
{
    return std::holds_alternative<FrameGraph::GraphImage>(entry.kind) ? kDumpColourGraphImage
                                                                      : kDumpColourExternalOutput;
}

const char* FrameGraphDump::GetPassColour(const FrameGraph::PassRecord& record, bool first)
{
    if(std::holds_alternative<PassInfoCompute>(record))
    {
        return first ? kDumpColourFirstComputePass : kDumpColourComputePass;
    }
    return first ? kDumpColourFirstRenderPass : kDumpColourRenderPass;
}

} // namespace orle
