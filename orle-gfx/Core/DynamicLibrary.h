#pragma once

#include "Core/String.h"
#include "Platform/ScopedLibrary.h"

#include <optional>

namespace orle
{

// A shared library loaded at run time, such as the instrumentation library the viewer loads by file name. Owns the
// loaded module and unloads it in its destructor; moving hands the module on. Any thread may load; one object
// belongs to one owner.
class DynamicLibrary
{
public:
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary() = default;

    // Loads the library and logs the outcome. A file name alone is searched beside the executable, then in the
    // system's library folders, never in the working folder. No value when it cannot be loaded.
    [[nodiscard]] static std::optional<DynamicLibrary> Load(const String& path);

    // The exported symbol of that name, or null.
    [[nodiscard]] void* GetSymbol(const char* name) const;

    [[nodiscard]] const String& GetPath() const { return m_path; }

private:
    DynamicLibrary(String path, ScopedLibrary module);

    String m_path;
    ScopedLibrary m_module;
};

} // namespace orle
