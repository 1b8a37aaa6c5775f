#pragma once

#include "Vulkan/SamplerState.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// The definition of one shader program as a shader bin hands it out: which modules are linked, in which order,
// which preprocessor names every module is compiled with, and which sampler descriptors are fixed into the program's
// layout. Drawing code names programs; the bins say what the names mean.
//
// A plain value that owns its texts; copied whole out of the bin that holds it and then used by one thread. The
// shader manager keeps the copy it created a program from and compares it with the bin's current one on reload, so
// equality covers every field.
struct ShaderProgramInfo
{
    // A sampler fixed into the descriptor-set layout at one binding, so that the program needs no sampler bound at
    // draw time.
    struct ImmutableSampler
    {
        uint64_t set = 0;
        uint64_t binding = 0;
        SamplerState samplerState = kDefaultImmutableSamplerState;

        [[nodiscard]] bool operator==(const ImmutableSampler& other) const = default;
    };
    static_assert(std::is_trivially_copyable_v<ImmutableSampler>);

    std::string name;
    // Module names in link order; a vertex and a fragment module is the common case.
    std::vector<std::string> modules;
    std::vector<ImmutableSampler> immutableSamplers;
    // Each becomes a "#define <name>" line in every module of the program.
    std::vector<std::string> defines;

    [[nodiscard]] bool operator==(const ShaderProgramInfo& other) const = default;
};

// Reads a "Program" element of a program list file. The name comes from its "id" attribute (defaultName when there
// is none); its direct children are read in document order: "Module" (attribute "id") appends a module,
// "Define" (attribute "name") a define, both with the empty text when the attribute is missing, and
// "ImmutableSampler" a sampler with "set" and "binding" (0 when missing or not a number) and the state of its first
// "SamplerState" child (kDefaultImmutableSamplerState without one). Every other child, and everything deeper, is
// ignored: malformed content is never an error, whether the modules exist is found out when the program is built.
[[nodiscard]] ShaderProgramInfo XMLToShaderProgramInfo(const tinyxml2::XMLElement* element,
                                                       const std::string& defaultName);

// The element's "id" attribute into result, or defaultValue when the element has none.
void ReadXMLAttributeId(const tinyxml2::XMLElement* element, std::string& result, const std::string& defaultValue);

} // namespace orle
