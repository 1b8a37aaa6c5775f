/*
 * Reads the executable's path from the /proc/self/exe link and selects the first installed UTF-8
 * locale.
 */
#include "Platform/ProcessEnvironment.h"

#include <climits>
#include <clocale>
#include <unistd.h>

namespace orle
{

std::string GetExecutablePath()
{
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    // readlink writes no terminator, and a result of PATH_MAX may be cut short, so it is treated
    // as failure.
    if(length <= 0 || length >= PATH_MAX)
    {
        return {};
    }
    return std::string(buffer, size_t(length));
}

std::string SetProcessLocale()
{
    for(const char* name : {"en_US.UTF-8", "C.UTF-8"})
    {
        if(std::setlocale(LC_ALL, name) != nullptr)
        {
            return name;
        }
    }
    return {};
}

} // namespace orle
