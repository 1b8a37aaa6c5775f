#include "Vulkan/AsyncSubmissionWait.h"

#include <utility>

namespace orle
{

bool WaitForAsyncSubmission(std::unique_ptr<AsyncSubmissionEvent>& slot)
{
    return WaitAndReplaceAsyncSubmission(slot, nullptr);
}

bool WaitAndReplaceAsyncSubmission(std::unique_ptr<AsyncSubmissionEvent>& slot,
                                   std::unique_ptr<AsyncSubmissionEvent> newEvent)
{
    bool submitted = true;
    if(slot)
    {
        slot->Wait();
        submitted = slot->WasSubmitted();
    }
    // The old event is deleted only here, after the wait on it has returned, as a WaitableEvent requires.
    slot = std::move(newEvent);
    return submitted;
}

} // namespace orle
