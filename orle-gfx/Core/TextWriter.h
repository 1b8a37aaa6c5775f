#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// An output of the logger: a console, a file. The logger calls it under its writers lock, one entry at a time
// (colour, prefix, colour back, text with line end), so implementations need no locking of their own and must not
// log themselves.
class TextWriter
{
public:
    // Colour codes of SetColor.
    static constexpr int32_t kRed = 0;
    static constexpr int32_t kGreen = 1;
    static constexpr int32_t kBlue = 2;
    static constexpr int32_t kYellow = 3;
    static constexpr int32_t kDefault = 4;

    virtual ~TextWriter() = default;

    // 0 red, 1 green, 2 blue, 3 yellow, any other value the default colour.
    virtual void SetColor(int32_t colorCode) = 0;

    // The text without a line end.
    virtual void Write(const String& text) = 0;

    // The text followed by a line end.
    virtual void WriteLine(const String& text) = 0;
};

} // namespace orle
