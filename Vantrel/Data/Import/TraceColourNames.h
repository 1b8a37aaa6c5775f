#pragma once

#include <cstdint>
#include <string_view>

namespace orle
{

// The reserved colour names of the Trace Event Format ("cname"), translated into the store's colour layout
// 0x00BBGGRR (red in the low byte). An imported event that names one of them keeps that colour instead of the one
// the store would derive from its name.
//
// Owns nothing per object: the table is one process-wide map built on the first lookup (a concurrent first lookup
// waits for it) and only read afterwards, so any thread may call Lookup.
class TraceColourNames
{
public:
    // The colour of the name, matched byte for byte and case-sensitively; 0 (no colour) for any other text. "black"
    // is 0 as well, so it reads like an event without a colour.
    [[nodiscard]] static int32_t Lookup(std::string_view name);
};

} // namespace orle
