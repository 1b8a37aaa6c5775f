#pragma once

#include "Core/DateTime.h"
#include "Core/File.h"
#include "Shaders/ShaderProgramInfo.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tinyxml2
{
class XMLDocument;
}

namespace orle
{

// The programs one program list file ("ShaderPrograms.xml") defines, with the file's path and the modification time
// it had just before it was read, so that its owner can tell later whether the file has changed since.
//
// The file's format: the document's first element is the root (its name does not matter); each of its direct
// children named "Program" defines one program (see XMLToShaderProgramInfo), and everything else is ignored:
//
//   <ShaderPrograms>
//     <Program id="Flows">
//       <Module id="Timeline/Flows.vert"/>
//       <Module id="Timeline/Flows.frag"/>
//       <Define name="WIDE_LINES"/>
//       <ImmutableSampler set="0" binding="1">
//         <SamplerState minFilter="NEAREST" xWrap="REPEAT"/>
//       </ImmutableSampler>
//     </Program>
//   </ShaderPrograms>
//
// A plain value owned by the directory bin that parsed it; used by one thread at a time.
struct ShaderProgramInfos
{
    // Lets the map be searched with a string_view without building a key.
    struct NameHash
    {
        using is_transparent = void;
        [[nodiscard]] size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    using ProgramMap = std::unordered_map<std::string, ShaderProgramInfo, NameHash, std::equal_to<>>;

    File path;
    DateTime modificationTime;
    // Keyed by the definition's name; a name defined twice in the file holds the later definition.
    ProgramMap programs;
};

// Reads a program list file. Nothing at the path gives no value without a message (a shader folder need not define
// programs). Otherwise the file must end in ".xml" (any case), else the error "Cannot parse ShaderProgramInfos from
// '<path>', unknown extension." is logged; then an information section "Parsing ShaderProgramInfos from '<path>'."
// holds the messages of reading and parsing and is closed by "Parsing completed, found <n> shader programs." or by
// one error ("Parsing failed, modification time could not be retrieved.", "... InputStream could not be created.",
// "... xml parsing failed.") with no value. Malformed content inside well-formed XML is never an error.
[[nodiscard]] std::optional<ShaderProgramInfos> ParseShaderProgramInfos(const File& path);

// Adds the programs of the document's root element to result's map: each direct "Program" child in document order,
// a later definition of a name replacing the earlier one whole. A document without an element adds nothing.
void XMLToShaderProgramInfos(const tinyxml2::XMLDocument& document, ShaderProgramInfos& result);

} // namespace orle
