#pragma once

#include "Core/String.h"
#include "Core/Version.h"

#include <tinyxml2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orle
{

class GraphicsPipelineKey;

// The pipeline preload configuration: an XML document that describes graphics pipelines well enough to create them
// again before they are first asked for, on the same GPU and driver. The pipeline manager fills one at its
// destruction with every pipeline it created and writes it to its preload-configuration file; nothing in the viewer
// reads it back.
//
//   <PreloadConfig deviceID="<device UUID>" driverID="<driver UUID>">
//       <EngineVersion major= minor= micro= releaseType=/>
//       <AppVersion .../>                         only when the application has published its record
//       <GraphicsPipeline programID="<name>">     one per pipeline, in creation order
//           <RenderPassLayout .../>               only when not the default layout
//           <SpecializationConstants .../>        only when there are constants
//           <VertexStreamFormat .../>             one per vertex stream
//           <RenderState .../>                    only when not the default state
//       </GraphicsPipeline>
//   </PreloadConfig>
//
// UUIDs are written with UUIDToHexString (each byte in upper-case hexadecimal without a leading zero). The parts of
// a pipeline are written by the pipeline-state writers of the Vulkan layer, against the default layout and state.
//
// Owns its document; a stack object of the thread that writes the file.
class PipelinePreloadConfiguration
{
public:
    using UUID = std::array<uint8_t, 16>;

    // A document with its root, the engine's version and, when given, the application's version.
    PipelinePreloadConfiguration(const UUID& deviceUUID, const UUID& driverUUID, const Version& engineVersion,
                                 const std::optional<Version>& applicationVersion);

    PipelinePreloadConfiguration(const PipelinePreloadConfiguration&) = delete;
    PipelinePreloadConfiguration& operator=(const PipelinePreloadConfiguration&) = delete;

    // Appends a "GraphicsPipeline" element for the key; "programID" is left out when the name is empty.
    void AddGraphicsPipeline(const std::string& programName, const GraphicsPipelineKey& key);

    // The document as tinyxml2's printer writes it by default: four blanks per nesting level, elements without
    // children closed with "/>", no XML declaration, a line feed after the last element.
    [[nodiscard]] String ToText() const;

private:
    tinyxml2::XMLDocument m_document;
    tinyxml2::XMLElement* m_root; // owned by the document
};

} // namespace orle
