#pragma once

#include "Core/DateTime.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orle
{

// One module source as a shader bin hands it out: GLSL text or SPIR-V words for exactly one pipeline stage.
//
// A plain value, copied out of the bin that read it; the shader manager compiles it and keeps the time to ask the
// bin later whether the source has changed.
struct ShaderModuleInfo
{
    using Spirv = std::vector<uint32_t>;
    // GLSL text, or SPIR-V words.
    using Source = std::variant<std::string, Spirv>;

    // The name under which it was requested.
    std::string name;
    // A Vulkan shader-stage bit (VkShaderStageFlagBits) with exactly one bit set.
    uint32_t stage = 0;
    Source source;
    // When the source was read; built-in modules carry the zero date (year 0, January 1st, midnight).
    DateTime modificationTime;

    [[nodiscard]] bool IsSpirv() const { return std::holds_alternative<Spirv>(source); }
    [[nodiscard]] const std::string* GetGlsl() const { return std::get_if<std::string>(&source); }
    [[nodiscard]] const Spirv* GetSpirv() const { return std::get_if<Spirv>(&source); }
};

} // namespace orle
