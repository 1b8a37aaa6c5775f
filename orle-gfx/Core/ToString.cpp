#include "Core/ToString.h"

#include <ios>
#include <locale>
#include <sstream>

namespace orle
{

namespace
{

// A stream with the classic locale's defaults (decimal, no grouping, no "+", "." as decimal point), whatever the
// global locale of the process is.
std::ostringstream MakeClassicStream()
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    return stream;
}

template <typename Value>
String WriteDecimal(Value value)
{
    std::ostringstream stream = MakeClassicStream();
    stream << value;
    return String(std::move(stream).str());
}

String WriteFixed(double value, uint8_t decimals)
{
    std::ostringstream stream = MakeClassicStream();
    stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
    stream.precision(decimals);
    stream << value;
    return String(std::move(stream).str());
}

} // namespace

// 8-bit values are widened to 16 bits so that the stream writes a number instead of a character.
String ToString(uint8_t value)
{
    return WriteDecimal(static_cast<uint16_t>(value));
}

String ToString(uint16_t value)
{
    return WriteDecimal(value);
}

String ToString(uint32_t value)
{
    return WriteDecimal(value);
}

String ToString(uint64_t value)
{
    return WriteDecimal(value);
}

String ToString(int8_t value)
{
    return WriteDecimal(static_cast<int16_t>(value));
}

String ToString(int16_t value)
{
    return WriteDecimal(value);
}

String ToString(int32_t value)
{
    return WriteDecimal(value);
}

String ToString(int64_t value)
{
    return WriteDecimal(value);
}

String UUIDToHexString(const uint8_t (&uuid)[16])
{
    std::ostringstream stream = MakeClassicStream();
    stream << std::uppercase << std::hex;
    for(const uint8_t byte : uuid)
    {
        stream << uint32_t(byte);
    }
    return String(std::move(stream).str());
}

String ToString(bool value)
{
    std::ostringstream stream = MakeClassicStream();
    stream << std::boolalpha << value;
    return String(std::move(stream).str());
}

String ToString(float value, uint8_t decimals)
{
    return WriteFixed(static_cast<double>(value), decimals);
}

String ToString(double value, uint8_t decimals)
{
    return WriteFixed(value, decimals);
}

} // namespace orle
