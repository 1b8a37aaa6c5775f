#pragma once

#include <string>

namespace orle
{

// What a crash report names: its database (the maker), the application and the version text. Kept apart from the
// other process-wide values so that the crash layer, which sits below the application, can take it without them.
struct CrashReportInfo
{
    std::string databaseName;
    std::string applicationName;
    std::string version;
};

} // namespace orle
