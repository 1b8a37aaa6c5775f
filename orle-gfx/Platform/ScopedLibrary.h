#pragma once

#include <string>

namespace orle
{

// Owns one dlopen handle and closes it in its destructor. Move-only; a moved-from object holds nothing.
// Called from any thread; one object belongs to one owner.
class ScopedLibrary
{
public:
    ScopedLibrary() = default;
    ScopedLibrary(ScopedLibrary&& other) noexcept;
    ScopedLibrary& operator=(ScopedLibrary&& other) noexcept;
    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;
    ~ScopedLibrary();

    // Loads a shared object. A path with a '/' is taken as it is when absolute and relative to the executable's
    // folder otherwise; a bare file name is looked up beside the executable first and then through the loader's
    // default search (LD_LIBRARY_PATH, run paths, the system folders). The working folder is never searched.
    // On failure the returned object is invalid and error holds the loader's text.
    [[nodiscard]] static ScopedLibrary Open(const std::string& path, std::string& error);

    [[nodiscard]] bool IsValid() const { return m_handle != nullptr; }

    // The address of an exported symbol, or null.
    [[nodiscard]] void* GetSymbol(const char* name) const;

    // Closes the library now (the object becomes invalid).
    void Release();

private:
    explicit ScopedLibrary(void* handle)
        : m_handle(handle)
    {
    }

    void* m_handle = nullptr;
};

} // namespace orle
