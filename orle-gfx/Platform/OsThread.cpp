#include "Platform/OsThread.h"

#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace orle
{

uint32_t GetCurrentOsThreadId()
{
    // Cached per thread: gettid is a system call, and the logger asks on every entry.
    thread_local const uint32_t id = uint32_t(gettid());
    return id;
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes)
{
    if(text.size() <= maxBytes)
    {
        return text;
    }
    size_t end = maxBytes;
    // Back up over continuation bytes (10xxxxxx) so that the cut falls in front of a lead byte.
    while(end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
    {
        --end;
    }
    return text.substr(0, end);
}

bool SetCurrentOsThreadName(std::string_view name)
{
    char buffer[kMaxOsThreadNameBytes + 1] = {};
    const std::string_view cut = CutUtf8(name, kMaxOsThreadNameBytes);
    std::memcpy(buffer, cut.data(), cut.size());
    return pthread_setname_np(pthread_self(), buffer) == 0;
}

std::string_view GetCurrentOsThreadName(char (&buffer)[kMaxOsThreadNameBytes + 1])
{
    buffer[0] = 0;
    if(pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0)
    {
        buffer[0] = 0;
    }
    return std::string_view(buffer);
}

} // namespace orle
