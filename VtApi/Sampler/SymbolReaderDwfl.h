#pragma once

#include "Sampler/SymbolReader.h"

#include <memory>

namespace orle
{

class ModuleUnwindTables;

// Resolves addresses of a sampled process through the symbol tables (.symtab, else .dynsym, or those of a local
// separate debug file) of the module that holds them, and demangles C++ names. A symbol covers the address only
// inside its size; beyond it (or in no module) the address stays unresolved.
//
// Owns nothing but its cache; points to the sampler's module tables (not owned), which must outlive it. Used by one
// thread at a time; every resolution runs under the process-wide sampling lock.
class SymbolReaderDwfl final : public SymbolReader
{
public:
    [[nodiscard]] static std::unique_ptr<SymbolReaderDwfl> Create(ModuleUnwindTables& modules);

    // The readable form of a symbol name: demangled when it is a mangled C++ name, else as it is.
    [[nodiscard]] static String Demangle(const char* symbolName);

protected:
    [[nodiscard]] SymbolInfo Resolve(uint64_t address) override;

private:
    explicit SymbolReaderDwfl(ModuleUnwindTables& modules);

    ModuleUnwindTables& m_modules;
};

} // namespace orle
