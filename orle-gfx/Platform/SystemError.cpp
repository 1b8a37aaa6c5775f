#include "Platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace orle
{

int GetLastSystemError()
{
    return errno;
}

std::string DescribeSystemError(int code)
{
    // strerror_r invents "Unknown error N" for codes it does not know; strerrorname_np tells those apart.
    if(strerrorname_np(code) == nullptr)
    {
        return {};
    }
    char buffer[256] = {};
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace orle
