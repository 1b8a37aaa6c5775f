#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// One function as the symbol reader knows it: the address range it covers and its names. An address that no symbol
// covers gets a one-byte range and its own address, in brackets, as the name, so that the sampling session can
// still tell different unknown places apart.
//
// A plain value; owns its texts. Used by the thread that resolves a sample set.
struct SymbolInfo
{
    // First address of the function, or the address itself when unresolved.
    uint64_t start = 0;
    // One past the function's last byte; start + 1 when unresolved. Equal to start for a symbol without a size.
    uint64_t end = 0;
    // The demangled function name, or the address as "[%016llX]".
    String name;
    // The file name of the module (for example "libc.so.6"), empty when the address is in no known module.
    String module;
};

} // namespace orle
