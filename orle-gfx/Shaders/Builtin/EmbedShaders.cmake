# Writes a C++ header that holds GLSL files as string constants and a table of them, in the order given.
#
#   cmake -DSOURCE_DIR=<folder of the files> -DOUTPUT=<header to write> -DMODULES=<a.vert,b.frag,...>
#         -P EmbedShaders.cmake
#
# Each file becomes `inline constexpr std::string_view k<name with '.' as '_'> = R"glsl(<bytes>)glsl";` and the
# table `kBuiltinShaderSources` lists {name, stage bit of the extension, text} per file. The names are passed with ','
# between them because CMake splits a ';'-separated list into separate arguments of the command.

foreach(variable SOURCE_DIR OUTPUT MODULES)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "EmbedShaders.cmake: ${variable} is not set")
    endif()
endforeach()

# The Vulkan shader-stage bits of the extensions a built-in module has.
set(stage_vert 1)
set(stage_frag 16)

string(REPLACE "," ";" modules "${MODULES}")
list(LENGTH modules count)

set(constants "")
set(entries "")
foreach(module IN LISTS modules)
    file(READ "${SOURCE_DIR}/${module}" text)
    # The raw literal ends at the first ')glsl"', so the text must not contain it.
    string(FIND "${text}" ")glsl\"" terminator)
    if(NOT terminator EQUAL -1)
        message(FATAL_ERROR "EmbedShaders.cmake: ${module} contains ')glsl\"', which would end its string literal")
    endif()
    string(REGEX MATCH "[^.]+$" extension "${module}")
    if(NOT DEFINED stage_${extension})
        message(FATAL_ERROR "EmbedShaders.cmake: ${module} has neither the extension .vert nor .frag")
    endif()
    string(REPLACE "." "_" identifier "k${module}")
    string(APPEND constants "inline constexpr std::string_view ${identifier} = R\"glsl(${text})glsl\";\n\n")
    string(APPEND entries "    BuiltinShaderSource{\"${module}\", ${stage_${extension}}, ${identifier}},\n")
endforeach()

set(header "// Generated at build time by orle-gfx/Shaders/Builtin/EmbedShaders.cmake from the GLSL files of that
// folder; edit those files, not this one.
#pragma once

#include \"Shaders/BuiltinShaderSource.h\"

#include <array>
#include <string_view>

namespace orle
{

${constants}// The built-in modules in the order the built-in bin adds them.
inline constexpr std::array<BuiltinShaderSource, ${count}> kBuiltinShaderSources = {
${entries}};

} // namespace orle
")

file(WRITE "${OUTPUT}" "${header}")
