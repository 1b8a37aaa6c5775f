/*
 * Fills a minizip tm_zip from the local time via localtime_r, or with midnight of 1 January 1980
 * when the clock or its conversion fails.
 */
#include "Core/ZipTime.h"

#include <algorithm>
#include <ctime>

namespace orle
{

tm_zip GetZipTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if(now == std::time_t(-1) || localtime_r(&now, &local) == nullptr)
    {
        return tm_zip{0, 0, 0, 1, 0, 1980};
    }
    // A leap second (tm_sec of 60) is clamped to 59.
    return tm_zip{uInt(std::min(local.tm_sec, 59)),
                  uInt(local.tm_min),
                  uInt(local.tm_hour),
                  uInt(local.tm_mday),
                  uInt(local.tm_mon),
                  uInt(local.tm_year + 1900)};
}

} // namespace orle
