#pragma once

#include "Core/File.h"
#include "Core/String.h"

#include <optional>
#include <unordered_set>

namespace orle
{

class RenderPass;

// What a frame graph records beyond the frame itself, and how: the debugging switches the application reads out of
// the current frame's graph, changes and assigns back as a whole before Compile. Every FrameGraph::WaitForCompletion
// puts the defaults below back, so a request (a dump, timestamps) holds for exactly one frame.
//
// Points to the passes in the two sets (not owned; they only name them). A plain value of the render thread.
struct FrameGraphDumpSettings
{
    // Where Execute writes the graph dump after submitting the frame; none: no dump.
    std::optional<String> graphFile;
    // The dump opens the written file with its default application.
    bool openAfterDump = false;
    // Read by the graph dump.
    bool dumpOption = true;
    // Compile deletes this folder and Execute dumps each pass's images into it; none: no image dump.
    std::optional<String> imageFolder;
    // Passes recorded at once on the render thread whose layout transitions are submitted on their own first.
    std::unordered_set<const RenderPass*> passesWithEarlyTransitions;
    // Passes recorded at once on the render thread.
    std::unordered_set<const RenderPass*> passesRecordedSynchronously;
    // Compile removes graphics passes that render into no external output.
    bool cull = true;
    // Render tasks go to the task processor (except passes in either set); otherwise they run at once.
    bool recordAsynchronously = true;
    // Compile prepares a query pool and the render tasks write CPU and GPU timestamps.
    bool timestamps = false;

    // The image folder as a folder path (ending in '/', also when the text was set without one); none when unset.
    [[nodiscard]] std::optional<File> GetImageFolder() const
    {
        if(!imageFolder)
        {
            return std::nullopt;
        }
        const File folder(*imageFolder);
        return folder.IsDirectoryPath() ? folder : File(*imageFolder + "/");
    }
};

} // namespace orle
