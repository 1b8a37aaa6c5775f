#pragma once

#include <cstdint>
#include <string_view>

namespace orle
{

// The colour rule of every declaration and named start, applied once when an item enters the store so that readers
// use stored colours as they are: a zero colour (the program chose none) becomes the low 32 bits of the 64-bit
// FNV-1a hash of the name, then red, green and blue (bytes 0 to 2 of 0x00BBGGRR) are blended 40 % toward white.
// Byte 3 of the result is 0. For example 0x000000FF becomes 0x006666FF, and 0 with the name "abc" 0x008D9A93.
[[nodiscard]] int32_t ResolveColour(int32_t colour, std::string_view name);

} // namespace orle
