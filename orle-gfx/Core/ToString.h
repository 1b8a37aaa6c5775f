#pragma once

#include "Core/String.h"

#include <cstdint>
#include <type_traits>

namespace orle
{

// Value-to-text conversions: one overload per value type, each writing into a fresh string stream set to the
// classic locale, so that the process locale (set to a UTF-8 locale at start-up) never adds digit grouping or a
// decimal comma. Meant for texts that are built occasionally (file names, log lines, statistics): every call builds
// and destroys a stream. Free functions without state; any thread may call them.

// Decimal numbers. 8-bit values come out as numbers, never as the character with that code.
[[nodiscard]] String ToString(uint8_t value);
[[nodiscard]] String ToString(uint16_t value);
[[nodiscard]] String ToString(uint32_t value);
[[nodiscard]] String ToString(uint64_t value);
[[nodiscard]] String ToString(int8_t value);
[[nodiscard]] String ToString(int16_t value);
[[nodiscard]] String ToString(int32_t value);
[[nodiscard]] String ToString(int64_t value);

// "true" or "false".
[[nodiscard]] String ToString(bool value);

// Fixed-point with exactly decimals decimals, the last one rounded from the exact binary value; no decimal point
// with 0 decimals, and never an exponent, however large the value.
[[nodiscard]] String ToString(float value, uint8_t decimals);
[[nodiscard]] String ToString(double value, uint8_t decimals);

// A 16-byte UUID (a GPU's device or driver UUID) as the pipeline preload file names it: the bytes in order, each in
// upper-case hexadecimal without a leading zero and without separators, so 0A 00 FF 3C reads "A0FF3C". Two UUIDs
// can therefore read alike (0A 10 and A1 00 both give "A10"); the text is kept as the files already written have it.
[[nodiscard]] String UUIDToHexString(const uint8_t (&uuid)[16]);

// long long and unsigned long long are distinct from int64_t and uint64_t on LP64 systems, where the fixed-width
// types are long and unsigned long; without the overload below a call with them would be ambiguous.
template <typename T>
inline constexpr bool kIsLongLongBesideInt64 = (std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>) ||
                                               (std::is_same_v<T, unsigned long long> &&
                                                !std::is_same_v<unsigned long long, uint64_t>);

template <typename T, typename = std::enable_if_t<kIsLongLongBesideInt64<T>>>
[[nodiscard]] String ToString(T value)
{
    if constexpr(std::is_signed_v<T>)
    {
        return ToString(static_cast<int64_t>(value));
    }
    else
    {
        return ToString(static_cast<uint64_t>(value));
    }
}

} // namespace orle
