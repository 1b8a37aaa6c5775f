#pragma once

#include "Data/Import/StatusText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orle
{

// The step runner of the file imports: runs body(index) for index 0 .. count - 1 and shows the step's progress as
// "<step>: <whole percent>%" in status. The text starts at 0% and changes only when the whole percentage changes,
// so a step sets it at most 101 times whatever its length. The percentage is computed in single precision
// (i * (100 / count), truncated), which is why three items show 0, 33, 66 and 100.
//
// The step ends early when body returns false or, after an item, when isStopRequested() is true; steps that must
// run to their end pass a check that always answers false. Returns true when every item was run.
template <typename Body, typename StopCheck>
bool ForEachWithProgress(StatusText& status, std::string_view stepName, size_t count, Body&& body,
                         StopCheck&& isStopRequested)
{
    std::string text(stepName);
    text += ": ";
    status.Set(text + "0%");
    const float scale = 100.0f / float(count);
    int64_t shown = 0;
    for(size_t index = 0; index < count; ++index)
    {
        if(!body(index) || isStopRequested())
        {
            return false;
        }
        const int64_t percentage = int64_t(float(index + 1) * scale);
        if(percentage != shown)
        {
            shown = percentage;
            status.Set(text + std::to_string(percentage) + "%");
        }
    }
    return true;
}

} // namespace orle
