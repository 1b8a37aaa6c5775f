/*
 * Decorates an output stream so that numbers and booleans are written as text: every overload
 * converts with ToString and passes the characters, without their terminating zero, to the wrapped
 * stream.
 */
#include "Core/TextualOutputStream.h"

#include "Core/ToString.h"

#include <cstring>
#include <utility>

namespace orle
{

namespace
{

// The number of decimals passed to ToString for every float and double write.
constexpr uint8_t kDecimals = 2;

} // namespace

// Takes ownership of the target and hands it to the decorator base.
TextualOutputStream::TextualOutputStream(std::unique_ptr<OutputStream> target)
    : OutputStreamDecorator(std::move(target))
{
}

// Wraps a target the caller keeps owning, so it must outlive this stream.
TextualOutputStream::TextualOutputStream(OutputStream& target)
    : OutputStreamDecorator(target)
{
}

TextualOutputStream& TextualOutputStream::Write(const char* text)
{
    // A null text writes nothing but still returns the stream, so a chain of writes goes on.
    if(text != nullptr)
    {
        // The result of the byte write is discarded, so a failed write goes unnoticed by the
        // chain.
        static_cast<void>(Write(static_cast<const void*>(text), std::strlen(text)));
    }
    return *this;
}

// Every typed write goes through Write(const char*), so that a class derived from this one changes the handling of
// all text in one place.
TextualOutputStream& TextualOutputStream::Write(double value)
{
    return Write(ToString(value, kDecimals).c_str());
}

TextualOutputStream& TextualOutputStream::Write(float value)
{
    return Write(ToString(value, kDecimals).c_str());
}

TextualOutputStream& TextualOutputStream::Write(int64_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(int32_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(int16_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(int8_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(uint64_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(uint32_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(uint16_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(uint8_t value)
{
    return Write(ToString(value).c_str());
}

TextualOutputStream& TextualOutputStream::Write(bool value)
{
    // Booleans become the words true and false, not 1 and 0.
    return Write(value ? "true" : "false");
}

} // namespace orle
