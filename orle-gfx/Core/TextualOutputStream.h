#pragma once

#include "Core/OutputStreamDecorator.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// An output stream that writes every typed value as human-readable text into its target, so that code written
// against the stream interface can produce text files: the log file writer writes "log.log" through one that owns
// the file stream, the frame-graph dump through one that borrows its output stream. Nothing is put between values:
// the writer adds its own blanks and line breaks as text.
//
//   Write(const char*)            the text's bytes, without the terminating zero byte
//   double, float                 fixed notation with exactly two decimals (1.5 -> "1.50", -0.004 -> "-0.00")
//   integers of every width       decimal with a leading '-' when negative; 8-bit values as numbers, not characters
//   bool                          "true" or "false"
//   Write(const void*, size_t)    the bytes unchanged, with the target's result
//
// Owns what OutputStreamDecorator owns (an owned target, or none); adds no failure of its own. Used by one thread at
// a time, like every stream.
class TextualOutputStream : public OutputStreamDecorator
{
public:
    // Owns target, which must not be null; destroying the textual stream destroys it (closing a file target).
    explicit TextualOutputStream(std::unique_ptr<OutputStream> target);

    // Writes into target, which must outlive the textual stream.
    explicit TextualOutputStream(OutputStream& target);

    // Bytes, Flush, Seek and Tell go straight to the target (OutputStreamDecorator).
    using OutputStreamDecorator::Write;

    TextualOutputStream& Write(const char* text) override;
    TextualOutputStream& Write(double value) override;
    TextualOutputStream& Write(float value) override;
    TextualOutputStream& Write(int64_t value) override;
    TextualOutputStream& Write(int32_t value) override;
    TextualOutputStream& Write(int16_t value) override;
    TextualOutputStream& Write(int8_t value) override;
    TextualOutputStream& Write(uint64_t value) override;
    TextualOutputStream& Write(uint32_t value) override;
    TextualOutputStream& Write(uint16_t value) override;
    TextualOutputStream& Write(uint8_t value) override;
    TextualOutputStream& Write(bool value) override;
};

} // namespace orle
