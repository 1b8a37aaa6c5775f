#include "Sampler/SymbolReaderDwfl.h"

#include "Sampler/ModuleUnwindTables.h"
#include "Sampler/SamplingLock.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace orle
{

namespace
{

String FileNameOf(const char* path)
{
    if(path == nullptr)
    {
        return String();
    }
    const char* slash = std::strrchr(path, '/');
    return String(slash != nullptr ? slash + 1 : path);
}

} // namespace

std::unique_ptr<SymbolReaderDwfl> SymbolReaderDwfl::Create(ModuleUnwindTables& modules)
{
    return std::unique_ptr<SymbolReaderDwfl>(new SymbolReaderDwfl(modules));
}

SymbolReaderDwfl::SymbolReaderDwfl(ModuleUnwindTables& modules)
    : m_modules(modules)
{
}

String SymbolReaderDwfl::Demangle(const char* symbolName)
{
    if(symbolName == nullptr)
    {
        return String();
    }
    if(std::strncmp(symbolName, "_Z", 2) == 0)
    {
        int status = 0;
        char* demangled = abi::__cxa_demangle(symbolName, nullptr, nullptr, &status);
        if(status == 0 && demangled != nullptr)
        {
            String name(demangled);
            std::free(demangled);
            return name;
        }
        std::free(demangled);
    }
    return String(symbolName);
}

SymbolInfo SymbolReaderDwfl::Resolve(uint64_t address)
{
    std::unique_lock<std::mutex> lock = SamplingLock::Acquire();
    Dwfl_Module* module = m_modules.FindModule(address);
    if(module == nullptr)
    {
        return MakeUnresolved(address);
    }
    const char* modulePath = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* symbolName = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr);
    // elfutils falls back to the nearest preceding symbol when none covers the address; a sized symbol that ends
    // before the address does not hold it (a static function of a stripped library, for instance).
    const bool covered = symbolName != nullptr && (symbol.st_size == 0 || offset < symbol.st_size);
    SymbolInfo info = covered ? SymbolInfo{} : MakeUnresolved(address);
    if(covered)
    {
        info.start = address - offset;
        info.end = info.start + symbol.st_size;
        // Dynamic symbols may carry their version ("memcpy@@GLIBC_2.14"); the function is the same for every one.
        const char* version = std::strchr(symbolName, '@');
        info.name = version == nullptr ? Demangle(symbolName) : Demangle(std::string(symbolName, version).c_str());
    }
    info.module = FileNameOf(modulePath);
    return info;
}

} // namespace orle
