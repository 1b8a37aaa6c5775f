/*
 * Wraps dlopen handles with sole ownership: a move hands the handle over and leaves the source
 * null, so only one object ever calls dlclose. Open anchors relative paths at the executable's
 * folder instead of the working folder, and TryOpen records dlerror's text on failure.
 */
#include "Platform/ScopedLibrary.h"

#include "Platform/ProcessEnvironment.h"

#include <dlfcn.h>
#include <utility>

namespace orle
{

namespace
{

std::string ExecutableFolder()
{
    const std::string exe = GetExecutablePath();
    const size_t slash = exe.rfind('/');
    // Keeps the trailing slash so a relative path can be appended directly: /opt/app/bin/viewer
    // gives /opt/app/bin/.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

void* TryOpen(const std::string& path, std::string& error)
{
    // Clears any stale loader error, so the dlerror read after a failed dlopen reports this call.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if(handle == nullptr)
    {
        const char* text = dlerror();
        error = text != nullptr ? text : "unknown loader error";
    }
    return handle;
}

} // namespace

ScopedLibrary::ScopedLibrary(ScopedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
{
}

ScopedLibrary& ScopedLibrary::operator=(ScopedLibrary&& other) noexcept
{
    // Without this check, self-assignment would close the handle and then take null from itself.
    if(this != &other)
    {
        Release();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

ScopedLibrary::~ScopedLibrary()
{
    Release();
}

ScopedLibrary ScopedLibrary::Open(const std::string& path, std::string& error)
{
    error.clear();
    if(path.empty())
    {
        error = "empty library path";
        return ScopedLibrary();
    }
    if(path.front() == '/')
    {
        return ScopedLibrary(TryOpen(path, error));
    }
    // Relative paths must never resolve against the working folder, so they are anchored at the executable.
    const std::string folder = ExecutableFolder();
    if(!folder.empty())
    {
        if(void* handle = TryOpen(folder + path, error))
        {
            return ScopedLibrary(handle);
        }
    }
    // A relative path containing a slash that fails beside the executable is not retried, so the
    // loader never resolves it against the working folder.
    if(path.find('/') == std::string::npos)
    {
        // A bare name: the loader's default search never looks in the working folder.
        return ScopedLibrary(TryOpen(path, error));
    }
    return ScopedLibrary();
}

void* ScopedLibrary::GetSymbol(const char* name) const
{
    if(m_handle == nullptr || name == nullptr)
    {
        return nullptr;
    }
    return dlsym(m_handle, name);
}

void ScopedLibrary::Release()
{
    if(m_handle != nullptr)
    {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

} // namespace orle
