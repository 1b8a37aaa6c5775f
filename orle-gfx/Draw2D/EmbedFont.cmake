# Writes a C++ source file that holds the bytes of one installed font file as an array, so that the 2D layer can
# open the face from memory without depending on the file being present where the program runs.
#
#   cmake -DINPUT=<font file> -DOUTPUT=<.cpp to write> -DNAME=<identifier> -P EmbedFont.cmake
#
# The source defines `orle::embedded_font_data::k<NAME>` (const uint8_t[]) and `k<NAME>Size` (its byte count), both
# with external linkage; EmbeddedFonts.cpp declares them.

foreach(variable INPUT OUTPUT NAME)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "EmbedFont.cmake: ${variable} is not set")
    endif()
endforeach()
if(NOT EXISTS "${INPUT}")
    message(FATAL_ERROR "EmbedFont.cmake: the font file ${INPUT} does not exist")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
    message(FATAL_ERROR "EmbedFont.cmake: the font file ${INPUT} is empty")
endif()
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line keep the lines within 120 columns.
string(REGEX REPLACE "((0x..,){20})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}" "// Generated at build time by orle-gfx/Draw2D/EmbedFont.cmake from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

namespace orle::embedded_font_data
{

extern const uint8_t k${NAME}[${size}];
extern const size_t k${NAME}Size;

const uint8_t k${NAME}[${size}] = {
    ${bytes}
};
const size_t k${NAME}Size = ${size};

} // namespace orle::embedded_font_data
")
