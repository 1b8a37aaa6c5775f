#pragma once

#include "Core/File.h"
#include "Core/String.h"
#include "Engine/ResourceHandles.h"
#include "FrameGraph/FrameGraph.h"
#include "Vulkan/VulkanHpp.h"

namespace orle
{

class VulkanImage;

// The image dump of one frame: after each pass of a frame whose dump settings name an image folder, the images the
// pass used (images and storage images of the image manager that it referenced) and the images it rendered into are
// copied to the CPU and written into the folder, layer by layer, as "<node>[<layer>].tiff" or "<node>[<layer>].dds"
// (ImageDumpFormat), named after the image's node in the graph dump so that the drawing can link them.
//
// Each copy goes through a staging buffer in a command buffer of the frame on the graphics queue, submitted alone
// with a fence of its own that is waited for at once: a dumped frame waits for the GPU after every pass. The image
// leaves the copy in the layout it came in, so neither the frame's result nor its images change.
//
// A short-lived view over one frame graph (not owned), made by the graph for each dumped pass; reads the graph's
// image table and uses its device, frame context and image manager. Render thread, between passes, after the
// pass's work has been submitted.
class FrameGraphImageDump
{
public:
    explicit FrameGraphImageDump(const FrameGraph& graph);

    // Dumps, in this order, the images of the pass's referenced handles that are not the frame graph's, its storage
    // images, then the image of each output attachment in declaration order. Every failure is logged where it
    // happens; the dump goes on with the next image.
    void DumpPass(const FrameGraph::PassRecord& record, const File& folder) const;

    // Copies mip level 0 of every layer of the image, which is in `layout`, and writes one file per layer into the
    // folder (created when missing). True when every file was written. False, after a logged error, for a format
    // ImageDumpFormat does not write ("Failed dumping image. Format '<format>' is not supported."), a layout other
    // than shader read-only, colour attachment, depth-stencil attachment or general (nothing is created then), when
    // no command buffer, staging buffer or fence can be had, and when the copy cannot be recorded, submitted or
    // waited for; in every case the image is left in `layout`.
    [[nodiscard]] bool DumpImage(const String& name, const VulkanImage& image, vk::ImageLayout layout,
                                 const File& folder) const;

    // An image of the graph's table in the layout the graph last moved it into. False for an identifier the table
    // does not hold and for a graph image no pass has made yet.
    [[nodiscard]] bool DumpGraphImage(const FrameGraph::ImageID& id, const File& folder) const;

    // An image of the image manager, named by its handle id, which a pass reads in the shader read-only layout.
    // False when the image manager does not hold it.
    [[nodiscard]] bool DumpResourceImage(const ImageHandle& handle, const File& folder) const;
    [[nodiscard]] bool DumpResourceImage(const StorageImageHandle& handle, const File& folder) const;

private:
    const FrameGraph* m_graph; // not owned
};

} // namespace orle
