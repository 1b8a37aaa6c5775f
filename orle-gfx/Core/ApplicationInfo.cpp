/*
 * Holds the process-wide application record in a function-local static owned pointer and derives
 * per-user folder paths from its vendor and product. Publish replaces the record, freeing any
 * earlier one; GetCurrent returns it without passing ownership.
 */
#include "Core/ApplicationInfo.h"

#include <utility>

namespace orle
{

namespace
{

std::unique_ptr<ApplicationInfo>& CurrentRecord()
{
    // Built on first call, so no order of static initialization between files matters.
    static std::unique_ptr<ApplicationInfo> record;
    return record;
}

} // namespace

void ApplicationInfo::Publish(std::unique_ptr<ApplicationInfo> info)
{
    CurrentRecord() = std::move(info);
}

File ApplicationInfo::GetLocalDataFolder() const
{
    return File::GetSpecialLocation(SpecialLocation::LocalUserApplicationData).Join(vendor).Join(product + "/");
}

File ApplicationInfo::GetTempFolder() const
{
    const File cache = File::GetSpecialLocation(SpecialLocation::UserCache);
    if(cache.GetPath().empty())
    {
        // Joining would give a path relative to the working folder.
        return File();
    }
    // The trailing "/" marks the result as a folder.
    return cache.Join(vendor).Join(product + "/");
}

File ApplicationInfo::GetDocumentsFolder() const
{
    return File::GetSpecialLocation(SpecialLocation::UserDocuments).Join(product + "/");
}

const ApplicationInfo* ApplicationInfo::GetCurrent()
{
    return CurrentRecord().get();
}

} // namespace orle
