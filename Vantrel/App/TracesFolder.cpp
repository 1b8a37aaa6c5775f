/*
 * Builds the saved-sessions folder path inside the current application's documents folder.
 */
#include "App/TracesFolder.h"

#include "Core/ApplicationInfo.h"

namespace orle
{

std::string GetTracesFolder()
{
    return ApplicationInfo::GetCurrent()->GetDocumentsFolder().Join("Traces/").GetPath();
}

} // namespace orle
