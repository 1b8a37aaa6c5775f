#pragma once

#include <cstdint>
#include <string_view>

namespace orle
{

// One built-in GLSL module as the build embeds it: the text of a file of Shaders/Builtin/ compiled into the program,
// so that the 2D layer's programs exist without a shader folder.
//
// The generated header "Shaders/BuiltinShaderSources.h" holds one of these per module, in the order the built-in bin
// adds them; the values point into string literals with static storage and are read-only, so any thread may read
// them at any time.
struct BuiltinShaderSource
{
    // The module's name, which is its file name ("ORLE_VS_WIDE_LINES.vert").
    std::string_view name;
    // The Vulkan shader-stage bit (VkShaderStageFlagBits) of the name's extension: 1 vertex, 16 fragment.
    uint32_t stage = 0;
    // The file's bytes unchanged.
    std::string_view text;
};

} // namespace orle
