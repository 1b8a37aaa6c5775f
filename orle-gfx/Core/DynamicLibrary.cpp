/*
 * Loads a shared library through ScopedLibrary and keeps its path beside the module. Load is the
 * only way to build one, because the constructor is private, and it logs success or failure.
 * Moving hands on both the path and the module.
 */
#include "Core/DynamicLibrary.h"

#include "Core/Logger.h"

#include <utility>

namespace orle
{

DynamicLibrary::DynamicLibrary(String path, ScopedLibrary module)
    : m_path(std::move(path))
    , m_module(std::move(module))
{
}

// std::exchange leaves the moved-from object with an empty path, so its GetPath no longer names
// the library.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_path(std::exchange(other.m_path, String()))
    , m_module(std::move(other.m_module))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    // A self-move skips both assignments, so the object keeps its own path and module.
    if(this != &other)
    {
        m_path = std::exchange(other.m_path, String());
        m_module = std::move(other.m_module);
    }
    return *this;
}

std::optional<DynamicLibrary> DynamicLibrary::Load(const String& path)
{
    std::string error;
    ScopedLibrary module = ScopedLibrary::Open(path, error);
    if(!module.IsValid())
    {
        // The path has no closing quote in this message; the loader's own text follows it.
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed loading library from '", path, ": ", error);
        return std::nullopt;
    }
    Logger::GetInstance().Log(LogLevel::INFO, "Successfully loaded library from '", path, "'.");
    return DynamicLibrary(path, std::move(module));
}

void* DynamicLibrary::GetSymbol(const char* name) const
{
    return m_module.GetSymbol(name);
}

} // namespace orle
