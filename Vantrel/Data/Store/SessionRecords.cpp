/*
 * Supplies the version stamped into session files and the check that a file's major version
 * matches it.
 */
#include "Data/Store/SessionRecords.h"

#include "Core/ApplicationInfo.h"

namespace orle
{

Version GetSessionFileVersion()
{
    if(const ApplicationInfo* info = ApplicationInfo::GetCurrent())
    {
        return info->version;
    }
    Version fallback;
    fallback.major = 1;
    return fallback;
}

bool IsSessionVersionReadable(uint8_t major)
{
    return major != 0 && major == GetSessionFileVersion().major;
}

} // namespace orle
